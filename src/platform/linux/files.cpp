/*
 * Finds, reads, replaces and renames small files through POSIX calls. Reading and renaming accept
 * regular files only, and replacing goes through a temporary file that is removed again when a
 * step after its opening fails.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

// Reads errno, so call it before close or unlink, which may overwrite the cause.
Error errnoError(const char* what, const std::string& path) {
  return Error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string besideExecutable(const std::string& fileName) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return (exe.parent_path() / fileName).string();
  const auto cwd = std::filesystem::current_path(ec);
  return ((ec ? std::filesystem::path(".") : cwd) / fileName).string();
}

std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type is checked
  // afterwards on the descriptor itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= maxBytes) {
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && data.size() <= maxBytes) {
      data.append(buf, static_cast<std::size_t>(n));
    }
    // The size is checked again because the file may have grown since fstat; a read error leaves n
    // negative and yields nothing.
    if (n == 0 && data.size() <= maxBytes) out = std::move(data);
  }
  ::close(fd);
  return out;
}

// A temporary file in the same folder, synced, then renamed over the target.
Error replaceFile(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errnoError("open", tmp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = errnoError("write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  // The mode given to open applies only to a newly created file, so fchmod also covers a leftover
  // one. Syncing comes before the rename so the new name never precedes its data.
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
    Error err = errnoError("sync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err = errnoError("rename", tmp);
    ::unlink(tmp.c_str());
    return err;
  }
  return {};
}

bool renameFile(const std::string& path, const std::string& newPath) {
  // lstat does not follow links, so a symbolic link is refused.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::rename(path.c_str(), newPath.c_str()) == 0;
}

}  // namespace platform
