/*
 * Starts a second process with its standard input and output on two anonymous pipes, then lets a
 * test read its lines, end its input, kill it or collect its exit code. The constructor reports no
 * error itself: process_ stays null on failure, and kill() and wait() then return at once. Output
 * passes from the pipe into pending_, from which readLine() cuts lines.
 */
#include "child_process.h"

#include <thread>

#include "platform/windows/wide.h"

namespace wintest {

using platform::win::widen;

std::wstring selfPath() {
  std::wstring path(32768, L'\0');
  // The call returns the length without the terminator, so the resize trims the buffer to the
  // path; a failed call returns 0 and leaves it empty.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

namespace {
std::wstring quoteArg(const std::wstring& arg) { return L"\"" + arg + L"\""; }
}  // namespace

Child::Child(const std::string& role, const std::vector<std::string>& args, std::wstring program,
             bool output) {
  if (program.empty()) program = selfPath();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childIn = nullptr;
  HANDLE childOut = nullptr;
  if (!CreatePipe(&childIn, &input_, &inherit, 0)) return;
  if (!CreatePipe(&output_, &childOut, &inherit, 0)) return;
  // The parent's ends must not be inherited: a child holding a write end of its own input would
  // never see that input close.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = quoteArg(program) + L" --child " + widen(role);
  for (const auto& a : args) commandLine += L" " + quoteArg(widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = output ? childOut : nullptr;
  startup.hStdError = output ? GetStdHandle(STD_ERROR_HANDLE) : nullptr;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
  // The child has its own copies. With the parent's write end closed, the output pipe breaks once
  // the child's side is gone, and readLine() can stop before its deadline.
  CloseHandle(childIn);
  CloseHandle(childOut);
}

Child::~Child() {
  if (process_ != nullptr && wait(std::chrono::milliseconds(0)) == -1) kill();
  for (HANDLE h : {process_, input_, output_}) {
    if (h != nullptr) CloseHandle(h);
  }
}

std::string Child::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // "held\r\n" is cut at the '\n' to "held\r", then loses the '\r'.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    DWORD available = 0;
    // ReadFile would block on an empty pipe and overrun the deadline, so the pipe is peeked first.
    if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return {};
    if (available > 0) {
      char buf[256];
      DWORD n = 0;
      if (!ReadFile(output_, buf, sizeof buf, &n, nullptr) || n == 0) return {};
      pending_.append(buf, n);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Child::closeInput() {
  if (input_ != nullptr) CloseHandle(input_);
  input_ = nullptr;
}

void Child::kill() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, 137);
  // Termination is asynchronous; waiting lets callers look at the child's files after it has
  // ended.
  WaitForSingleObject(process_, 10000);
}

int Child::wait(std::chrono::milliseconds timeout) {
  if (process_ == nullptr) return -1;
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

}  // namespace wintest
