#pragma once
// Files the client keeps beside its executable. Paths are UTF-8 on every platform.
#include <cstddef>
#include <optional>
#include <string>

#include "common/error.h"

namespace platform {

// The path of a file of this name in the running executable's folder (the current folder when
// that cannot be found).
std::string besideExecutable(const std::string& fileName);

// A regular file's whole content, or nothing when it is missing, unreadable, not a regular file
// or larger than maxBytes.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxBytes);

// Replaces the file's content so that a crash or a full disk at any moment leaves either the old
// content or the new one, never a cut or empty file: the bytes go to a file beside it first.
Error replaceFile(const std::string& path, const std::string& bytes);

// Gives a regular file a new name in its folder, replacing a file of that name. False, with
// nothing changed, when there is no regular file at `path` or it cannot be renamed.
bool renameFile(const std::string& path, const std::string& newPath);

}  // namespace platform
