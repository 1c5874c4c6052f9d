#pragma once
// The log's file, for a process whose standard output goes nowhere: lines appended to one file of
// capped size, the one before it kept beside it, written by a thread of its own so that no caller
// ever waits for the disk.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace logger {

// Appends text to a file (path in UTF-8). Text that would take the file past the cap first moves
// it to `<path>.1`, replacing the one there, and begins a new file; text larger than the cap by
// itself is written all the same, into a file of its own.
class RotatingFile {
 public:
  RotatingFile(std::string path, std::uintmax_t cap) : path_(std::move(path)), cap_(cap) {}
  // False when the text could not be written (it is lost).
  bool write(std::string_view text);

 private:
  bool open(std::ios::openmode mode);
  void rotate();

  std::string path_;
  std::uintmax_t cap_;
  std::ofstream out_;
  std::uintmax_t size_ = 0;
};

// Hands text to a thread that passes it on to `sink`. push never waits for the sink: past
// `maxQueued` bytes waiting, lines are dropped, and the sink gets `dropNote(how many)` in their
// place.
class QueuedWriter {
 public:
  QueuedWriter(std::function<void(const std::string&)> sink, std::size_t maxQueued,
               std::function<std::string(std::size_t)> dropNote);
  ~QueuedWriter();  // ends the thread once what is queued is written
  QueuedWriter(const QueuedWriter&) = delete;
  QueuedWriter& operator=(const QueuedWriter&) = delete;

  void push(std::string line);
  // Waits until everything pushed so far has reached the sink; false when the time ran out.
  bool flush(std::chrono::milliseconds timeout);

 private:
  void run();

  std::function<void(const std::string&)> sink_;
  std::size_t maxQueued_;
  std::function<std::string(std::size_t)> dropNote_;
  std::mutex mu_;
  std::condition_variable wake_, written_;
  std::string queued_;       // guarded by mu_
  std::size_t dropped_ = 0;  // guarded by mu_
  std::size_t dropAt_ = 0;   // guarded by mu_: where in queued_ the first dropped line was
  bool busy_ = false;        // guarded by mu_: the sink is writing a batch
  bool stopping_ = false;    // guarded by mu_
  std::thread thread_;
};

}  // namespace logger
