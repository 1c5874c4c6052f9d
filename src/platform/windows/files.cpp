/*
 * Finds files beside the running program, reads small files whole, and replaces or renames files.
 * Paths come in as narrow strings and are widened for the Windows calls. Replacement goes through
 * a temporary file, so the target keeps its old content until the finished copy is moved over it.
 * Failures come back as an empty optional, false or an Error naming the step.
 */
#include "platform/files.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

namespace {
// With the pause below, a blocked replacement is retried for about half a second (50 times 10 ms),
// and the calling thread sleeps meanwhile.
constexpr int kReplaceAttempts = 50;
constexpr DWORD kReplaceRetryMs = 10;
}  // namespace

using win::errorText;
using win::Handle;
using win::narrow;
using win::widen;

// Falls back to the bare file name, hence the current directory, when the program's path can't be
// had. An empty name yields the folder itself with its trailing separator, which configFilePath
// relies on.
std::string besideExecutable(const std::string& fileName) {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {  // a path longer than MAX_PATH comes back cut: grow the buffer and ask again
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return fileName;
    // A full buffer means a cut path; a complete one leaves room for the terminator, so n is
    // smaller.
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    if (exe.size() >= 32768) return fileName;
    exe.resize(exe.size() * 2);
  }
  const auto slash = exe.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return fileName;
  return narrow(exe.substr(0, slash + 1)) + fileName;
}

// An empty file gives an empty string, not nullopt.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxBytes) {
  Handle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  // Pipes and devices can be opened by path too, but have no dependable size and could block the
  // read.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const ULONGLONG size = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return std::nullopt;
  std::string data;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    data.append(buf, n);
    // Checked again because others may write to the file while it is open here, so it can outgrow
    // the size seen above.
    if (data.size() > maxBytes) return std::nullopt;
  }
  return data;
}

// A temporary file beside the target, flushed to the disk, then moved over the target with
// write-through, so the move itself is on the disk when this returns.
Error replaceFile(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  const std::wstring wideTmp = widen(tmp);
  {
    Handle file(CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Error(errorText("open " + tmp, GetLastError()));
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD n = 0;
      if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                     nullptr)) {
        // The error code is taken first, since closing and deleting may overwrite it; the handle
        // must close before the delete because it shares nothing.
        Error err(errorText("write " + tmp, GetLastError()));
        file.reset();
        DeleteFileW(wideTmp.c_str());
        return err;
      }
      done += n;
    }
    if (!FlushFileBuffers(file.get())) {
      Error err(errorText("sync " + tmp, GetLastError()));
      file.reset();
      DeleteFileW(wideTmp.c_str());
      return err;
    }
  }
  // A reader that opened the file without sharing its deletion (most programs do) blocks the
  // replacement until it closes the file: try again for a short while.
  const std::wstring widePath = widen(path);
  DWORD error = 0;
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (MoveFileExW(wideTmp.c_str(), widePath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    error = GetLastError();
    // Only these two codes can pass by waiting; any other ends the attempts.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(kReplaceRetryMs);
  }
  Error err(errorText("rename " + tmp, error));
  DeleteFileW(wideTmp.c_str());
  return err;
}

// Refuses a missing source or a directory; an existing target file is overwritten.
bool renameFile(const std::string& path, const std::string& newPath) {
  const std::wstring from = widen(path);
  const DWORD attributes = GetFileAttributesW(from.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         MoveFileExW(from.c_str(), widen(newPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace platform
