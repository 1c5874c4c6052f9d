// SendJSON throughput to a WebSocket peer on loopback (the peer reads and discards).
// The server address is stored in a private config file, so no discovery datagram is sent.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "config/config.h"
#include "logger/logger.h"
#include "net/manager.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Sets up one client and one WebSocket peer inside the process and measures how fast messages can
// be handed to the client. The peer thread accepts a single connection and reads until an error,
// while the runner thread drives the Manager. All benchmarks and their threads share the one
// instance behind link(), so connection set-up stays out of the timed loops.
class LoopbackLink {
 public:
  // Port 0 lets the system pick a free port, which is read back below for the config. The acceptor
  // already listens here, so a connect arriving before accept() waits in the queue.
  LoopbackLink() : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    quiet_ = std::fopen("/dev/null", "w");
    logger::setOutputForTest(quiet_);
    // The process id keeps simultaneous runs from sharing a config file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("send-bench-" + std::to_string(getpid()) + ".json");
    config::initAt(file.string());
    config::SetServerAddr("127.0.0.1", acceptor_.local_endpoint().port());
    peer_ = std::thread([this] {
      tcp::socket s(ioc_);
      acceptor_.accept(s);
      beast::websocket::stream<tcp::socket> ws(std::move(s));
      // Zero turns off Beast's message size limit.
      ws.read_message_max(0);
      ws.accept();
      boost::system::error_code ec;
      // read() appends to the buffer, so it is cleared after each message.
      for (beast::flat_buffer b; !ec; b.clear()) {
        ws.read(b, ec);
        if (!ec) received_.fetch_add(1, std::memory_order_relaxed);
      }
    });
    manager_ = std::make_unique<net::Manager>([](const std::string&, const net::Payload&) {});
    runner_ = std::thread([this] { manager_->Run(); });
    while (!manager_->Snapshot().Connected)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~LoopbackLink() {
    // Closing comes first so that both threads can end; the Manager is destroyed only after the
    // runner using it has been joined.
    manager_->Close();
    runner_.join();
    peer_.join();
    manager_.reset();
    logger::setOutputForTest(nullptr);
    std::fclose(quiet_);
    std::filesystem::remove(config::path());
  }
  net::Manager& manager() { return *manager_; }

 private:
  std::FILE* quiet_ = nullptr;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::atomic<long> received_{0};
  std::thread peer_;
  std::unique_ptr<net::Manager> manager_;
  std::thread runner_;
};

LoopbackLink& link() {
  static LoopbackLink instance;
  return instance;
}

// A typical control request: an ordered record of six members.
nlohmann::ordered_json request() {
  return {{"cmd", "AC_ADJUST_REQ"},
          {"requestId", "20250131235959.123"},
          {"clientId", "PC-23"},
          {"roomNo", "A101"},
          {"delta", 1},
          {"machineNo", "23"}};
}

void BM_SendJSON(benchmark::State& state) {
  auto& m = link().manager();
  const auto value = request();
  for (auto _ : state) {
    if (m.SendJSON(value)) state.SkipWithError("send failed");
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time, because the benchmark thread's CPU time would leave out waiting and work done
// on other threads.
BENCHMARK(BM_SendJSON)->UseRealTime();
BENCHMARK(BM_SendJSON)->Threads(4)->UseRealTime();

// A message above one frame: 10 000 bytes in three frames.
void BM_SendJSONLong(benchmark::State& state) {
  auto& m = link().manager();
  const nlohmann::ordered_json value = {{"cmd", "LONG"}, {"pad", std::string(10000, 'a')}};
  for (auto _ : state) {
    if (m.SendJSON(value)) state.SkipWithError("send failed");
  }
  state.SetItemsProcessed(state.iterations());
  // The serialised text is 10,023 bytes: 10,000 of padding and 23 of JSON around it. Frame headers
  // are not counted.
  state.SetBytesProcessed(state.iterations() * static_cast<long>(value.dump().size()));
}
BENCHMARK(BM_SendJSONLong)->UseRealTime();

}  // namespace
