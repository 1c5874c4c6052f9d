#include "logger/log_file.h"

#include <filesystem>
#include <utility>

#include "platform/files.h"
#include "platform/thread_name.h"

namespace logger {

namespace {

// UTF-8 on every platform: a Windows profile folder often holds the account's Chinese name.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

bool RotatingFile::open(std::ios::openmode mode) {
  out_.open(pathOf(path_), std::ios::binary | mode);
  std::error_code ec;
  const auto size = std::filesystem::file_size(pathOf(path_), ec);
  size_ = ec ? 0 : size;
  return out_.is_open();
}

// Should the older file not give way (a reader holds it), the log begins anew all the same:
// the cap holds.
void RotatingFile::rotate() {
  out_.close();
  platform::renameFile(path_, path_ + ".1");
  open(std::ios::trunc);
}

bool RotatingFile::write(std::string_view text) {
  if (!out_.is_open() && !open(std::ios::app)) return false;
  if (size_ > 0 && size_ + text.size() > cap_) rotate();
  if (!out_.is_open()) return false;
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();  // each batch whole on the disk: an operator reads the file while the client runs
  size_ += text.size();
  if (out_) return true;
  out_.close();  // opened again with the next text
  return false;
}

QueuedWriter::QueuedWriter(std::function<void(const std::string&)> sink, std::size_t maxQueued,
                           std::function<std::string(std::size_t)> dropNote)
    : sink_(std::move(sink)), maxQueued_(maxQueued), dropNote_(std::move(dropNote)) {
  thread_ = std::thread([this] {
    platform::nameThisThread("ac-log");
    run();
  });
}

QueuedWriter::~QueuedWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void QueuedWriter::push(std::string line) {
  {
    std::lock_guard lock(mu_);
    if (queued_.size() + line.size() > maxQueued_) {
      if (dropped_++ == 0) dropAt_ = queued_.size();
      return;
    }
    queued_ += line;
  }
  wake_.notify_one();
}

bool QueuedWriter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return written_.wait_for(lock, timeout, [this] { return queued_.empty() && !busy_; });
}

void QueuedWriter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping, and everything is written
    std::string batch = std::exchange(queued_, {});
    // The note stands where the first line went missing.
    if (dropped_ > 0) batch.insert(dropAt_, dropNote_(std::exchange(dropped_, 0)));
    busy_ = true;
    lock.unlock();
    sink_(batch);
    lock.lock();
    busy_ = false;
    written_.notify_all();
  }
}

}  // namespace logger
