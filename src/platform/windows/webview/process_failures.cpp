#include "platform/windows/webview/process_failures.h"

#include <fmt/format.h>

namespace platform::process_failures {

namespace {

std::string kindText(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return "浏览器进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "渲染进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return "渲染进程无响应";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return "子框架渲染进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
      return "工具进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
      return "沙盒辅助进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      return "GPU 进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
      return "插件进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED:
      return "插件代理进程退出";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED:
      return "未知进程退出";
  }
  return fmt::format("未知故障 {}", static_cast<int>(kind));  // a kind newer than this SDK
}

std::string reasonText(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED:
      return "意外";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE:
      return "无响应";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
      return "被结束";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
      return "崩溃";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED:
      return "启动失败";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
      return "内存不足";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED:
      return "用户数据已删除";
  }
  return fmt::format("未知 {}", static_cast<int>(reason));
}

// Exit codes of Windows' own (0xC0000005 and the like) read as such; small ones as numbers.
std::string exitCodeText(int code) {
  if (code >= 0 && code < 0x10000) return std::to_string(code);
  return fmt::format("0x{:08X}", static_cast<unsigned>(code));
}

}  // namespace

std::string describe(const Failure& f) {
  std::string text = kindText(f.kind);
  if (f.reason) text += "，原因：" + reasonText(*f.reason);
  if (f.exitCode) text += "，退出码：" + exitCodeText(*f.exitCode);
  if (!f.description.empty()) text += "，进程：" + f.description;
  return text;
}

Action Watch::decide(COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock::time_point now) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return Action::Rebuild;  // the runtime has closed the web view
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      unresponsiveSince_.reset();
      return Action::Reload;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
      if (!unresponsiveSince_ || now - *lastUnresponsive_ >= t_.reportsStopped) {
        unresponsiveSince_ = now;
      }
      lastUnresponsive_ = now;
      if (now - *unresponsiveSince_ < t_.unresponsiveFor) return Action::Log;
      unresponsiveSince_.reset();
      return Action::Rebuild;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED: {
      const bool again = lastGpuExit_ && now - *lastGpuExit_ < t_.gpuRepeat;
      lastGpuExit_ = again ? std::nullopt : std::optional(now);
      return again ? Action::Rebuild : Action::Log;
    }
    default:
      return Action::Log;  // the runtime starts its helper processes again itself
  }
}

}  // namespace platform::process_failures
