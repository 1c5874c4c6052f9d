#pragma once
// Another run of the test program itself, as a child process with pipes on its standard input
// and output: the cases that need a second process (the mutex, a killed writer) start one.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace wintest {

// The running program's own path.
std::wstring selfPath();

class Child {
 public:
  // Runs `program` (the test program when empty) with `role` and its arguments; the child's
  // main() sees them as "--child <role> <args...>". Without `output` the child has no standard
  // output or error, as a program started from Explorer.
  Child(const std::string& role, const std::vector<std::string>& args, std::wstring program = {},
        bool output = true);
  ~Child();  // ends the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return process_ != nullptr; }
  // One line of the child's output (without its line end); empty when none came in time.
  std::string readLine(std::chrono::milliseconds timeout);
  // Closes the child's standard input: the roles that wait on it then end.
  void closeInput();
  void kill();
  // The exit code, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds timeout);

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  std::string pending_;
};

// The roles, run by the test program's main() for "--child <role> <args...>"; returns the exit
// code, or -1 for an unknown role.
int runChildRole(const std::string& role, const std::vector<std::string>& args);

}  // namespace wintest
