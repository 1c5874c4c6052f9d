// The run loop, the read and ping loops of each connection, registration and sending.
#include "net/manager.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "config/config.h"
#include "logger/logger.h"
#include "net/connection.h"
#include "net/identity.h"
#include "platform/thread_name.h"

namespace net {

namespace {
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
constexpr int kRegisterAttempts = 3;
constexpr std::size_t kKeptReadBuffer = 64 * 1024;  // a larger one is given back after its message
}  // namespace

struct Manager::Impl {
  explicit Impl(Manager& owner) : m(owner) {}

  Manager& m;
  asio::io_context ioc;
  // Fired by Close: ends a discovery that waits on the blocking pool.
  DiscoveryCancel discoveryCancel;

  std::mutex runMu;  // guards the three below: what Run made, whether posted work will still run
  bool started = false;
  bool running = false;
  // Made by Run, so a Manager that never runs (tests, tools) starts no thread and opens nothing.
  // Discovery blocks on its UDP deadlines; it runs here so the network thread keeps serving.
  std::optional<asio::thread_pool> blocking;

  // ---- network thread only: what Close must cut short ----
  bool closeSeen = false;
  std::set<asio::steady_timer*> sleepers;
  std::shared_ptr<Connection> opening;

  asio::awaitable<void> runLoop();
  asio::awaitable<void> readLoop(std::shared_ptr<Connection> c);
  void endRead(const std::shared_ptr<Connection>& c) noexcept;
  asio::awaitable<void> pingLoop(std::shared_ptr<Connection> c, std::shared_ptr<StopSignal> stop);
  asio::awaitable<bool> registerWithRetry();
  asio::awaitable<Error> sendJSON(const Value& value);

  // A pause that Close ends at once.
  asio::awaitable<void> sleep(milliseconds period) {
    if (closeSeen) co_return;
    asio::steady_timer timer(ioc, period);
    sleepers.insert(&timer);
    co_await timer.async_wait(tuple);
    sleepers.erase(&timer);
  }

  // Close, on any thread: wake the discovery, then everything the network thread awaits.
  void cutShort() {
    discoveryCancel.cancel();
    asio::post(ioc, [this] {
      closeSeen = true;
      for (auto* t : sleepers) t->cancel();
      if (opening) opening->abortOpen();
    });
  }

  // Runs `f` on the blocking pool and resumes on the network thread with its result.
  template <typename F>
  asio::awaitable<std::invoke_result_t<F>> offload(F f) {
    using R = std::invoke_result_t<F>;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
        [this, f = std::move(f)](auto handler) mutable {
          auto work = asio::make_work_guard(ioc);
          asio::post(*blocking, [f = std::move(f), handler = std::move(handler),
                                 work = std::move(work)]() mutable {
            R result = f();
            asio::post(work.get_executor(),
                       [handler = std::move(handler), result = std::move(result)]() mutable {
                         std::move(handler)(std::move(result));
                       });
          });
        },
        asio::use_awaitable);
  }
};

Manager::Manager(eventFn emitFn, ManagerOptions options)
    : emit(std::move(emitFn)),
      opts_(options),
      room_(emit, opts_.statusWarnSpacing, [this] { startReRegistration(); }),
      impl_(std::make_unique<Impl>(*this)) {}

Manager::~Manager() {
  Close();
  if (impl_->blocking) impl_->blocking->join();  // Run has returned: nothing makes it any more
  {
    std::unique_lock lock(mu);
    conn.reset();
    stopChan.reset();
  }
  impl_.reset();  // the io_context goes last: it owns what the connections were made of
}

void Manager::Run() {
  {
    std::lock_guard lock(impl_->runMu);
    if (impl_->started) return;
    impl_->started = impl_->running = true;
    impl_->blocking.emplace(1);
  }
  // The pool's one thread takes this first.
  asio::post(*impl_->blocking, [] { platform::nameThisThread("ac-discovery"); });
  asio::co_spawn(impl_->ioc, impl_->runLoop(), asio::detached);
  impl_->ioc.run();
  {
    std::lock_guard lock(impl_->runMu);
    impl_->running = false;
  }
  // Whatever was posted from outside before `running` fell still runs to its end.
  impl_->ioc.restart();
  impl_->ioc.run();
}

void Manager::Close() {
  {
    std::unique_lock lock(mu);
    closing = true;
  }
  closeConnection();
  impl_->cutShort();
}

void Manager::closeConnection() {
  std::shared_ptr<Connection> c;
  std::shared_ptr<StopSignal> stop;
  {
    std::unique_lock lock(mu);
    c = std::move(conn);
    conn.reset();
    connected = false;
    stop = std::move(stopChan);
    stopChan.reset();
  }
  if (stop) stop->fire();
  if (c) c->close();
}

asio::awaitable<void> Manager::Impl::runLoop() {
  const ManagerOptions& o = m.opts_;
  // After Close nothing more is logged, stored or opened: each await below may end early.
  for (;;) {
    if (m.closing) co_return;

    const ServerAddress addr =
        co_await offload([this, d = o.discovery] { return discoverServer(d, &discoveryCancel); });
    if (m.closing) co_return;
    if (addr.host.empty()) {
      logger::Warnf("服务发现失败，1秒后重试...");
      co_await sleep(o.reconnectDelay);
      continue;
    }

    const std::string url = "ws://" + addr.host + ":" + std::to_string(addr.port) + "/ws";
    logger::Infof("连接中控端: %s (来源: %s)", url, addr.fromConfig ? "配置文件" : "UDP发现");
    auto c = std::make_shared<Connection>(
        ioc.get_executor(), addr.host, addr.port,
        Connection::Settings{o.openTimeout, o.readDeadline, o.controlReplyDeadline, o.readLimit});
    Error openError("operation aborted");
    if (!closeSeen) {
      opening = c;  // what Close aborts
      openError = co_await c->open();
      opening.reset();
    }
    if (m.closing) {
      c->close();
      co_return;
    }
    if (openError) {
      logger::Errorf("WebSocket 连接失败: %v", openError);
      co_await sleep(o.reconnectDelay);
      continue;
    }

    if (!addr.fromConfig) {
      if (const Error e = config::SetServerAddr(addr.host, addr.port)) {
        logger::Warnf("保存服务器地址失败: %v", e);
      } else {
        logger::Infof("已保存服务器地址到配置文件: %s:%d", addr.host, addr.port);
      }
    }

    c->startReadDeadline();
    auto stop = std::make_shared<StopSignal>(ioc.get_executor());
    {
      std::unique_lock lock(m.mu);
      m.conn = c;
      m.connected = true;
      m.stopChan = stop;
    }
    m.emitEvent("connection-established", Value{{"serverAddr", c->url()}});
    asio::co_spawn(ioc, readLoop(c), asio::detached);
    asio::co_spawn(ioc, pingLoop(c, stop), asio::detached);

    if (!co_await registerWithRetry()) {
      if (m.closing) co_return;  // Close already dropped the connection
      logger::Errorf("注册失败，关闭连接");
      m.closeConnection();
      // Its "connection-lost" comes before the next connection's "connection-established".
      co_await c->waitReadFinished();
      continue;
    }

    // Watch: whoever drops the connection (closeConnection, the read loop's clean-up, Close)
    // fires its stop signal, so waiting on it replaces polling `conn`.
    co_await stop->wait();
    co_await c->waitReadFinished();
    if (m.closing) co_return;
    logger::Warnf("连接断开，1秒后重连...");
    co_await sleep(o.reconnectDelay);
  }
}

asio::awaitable<void> Manager::Impl::readLoop(std::shared_ptr<Connection> c) {
  // The clean-up runs on every way out, an exception included: the run loop waits for it.
  struct CleanUp {
    Impl& impl;
    const std::shared_ptr<Connection>& c;
    ~CleanUp() { impl.endRead(c); }
  } cleanUp{*this, c};

  boost::beast::flat_buffer buffer;
  for (;;) {
    const auto result = co_await c->read(buffer);
    if (!result.ok) {
      if (m.closing) break;  // our own close is no error worth a line
      if (result.normalClose) {
        logger::Warnf("连接已关闭");
      } else {
        logger::Warnf("读取错误: %v", result.error);
      }
      break;
    }
    std::string text = boost::beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (buffer.capacity() > kKeptReadBuffer) buffer.shrink_to_fit();
    // A message that cannot be handled is dropped; it never ends the connection.
    try {
      m.room_.handleLine(text);
    } catch (const std::exception& e) {
      logger::Warnf("处理消息失败: %v", e.what());
    } catch (...) {
      logger::Warnf("处理消息失败: 未知异常");
    }
  }
}

void Manager::Impl::endRead(const std::shared_ptr<Connection>& c) noexcept {
  c->readFinished();
  std::shared_ptr<StopSignal> stop;
  {
    std::unique_lock lock(m.mu);
    // Only this loop's own connection: a late clean-up must not mark a newer one as lost.
    if (m.conn == c) {
      m.conn.reset();
      m.connected = false;
      stop = std::move(m.stopChan);
      m.stopChan.reset();
    }
  }
  if (stop) stop->fire();
  try {
    m.emitEvent("connection-lost", std::monostate{});
  } catch (...) {
    // The page may miss this one event; the run loop must not miss the clean-up.
  }
}

asio::awaitable<void> Manager::Impl::pingLoop(std::shared_ptr<Connection> c,
                                              std::shared_ptr<StopSignal> stop) {
  auto& ticker = stop->timer();
  auto next = std::chrono::steady_clock::now() + m.opts_.pingPeriod;
  for (;;) {
    {
      std::shared_lock lock(m.mu);
      if (!m.stopChan || !m.connected) break;
    }
    if (stop->fired()) break;
    ticker.expires_at(next);
    co_await ticker.async_wait(tuple);
    if (stop->fired()) break;
    next += m.opts_.pingPeriod;

    auto [ec] = co_await c->asyncPing(tuple);
    if (ec) {
      logger::Warnf("Ping发送失败: %v", ec.message());
      asio::post(ioc, [this] { m.closeConnection(); });
      break;
    }
    logger::Debugf("发送Ping");
  }
}

asio::awaitable<bool> Manager::Impl::registerWithRetry() {
  // Worked out once: every attempt of this call sends the same message.
  const std::string machineNo = GetMachineNo();
  const Value message = {
      {"cmd", "CLIENT_REGISTER"}, {"clientId", "PC-" + machineNo},
      {"machineNo", machineNo},   {"computerName", getComputerName()},
      {"ip", getLocalIP()},
  };
  for (int attempt = 1; attempt <= kRegisterAttempts; ++attempt) {
    if (m.closing) break;
    const Error e = co_await sendJSON(message);
    if (!e) {
      logger::Infof("注册请求已发送 (尝试 %d/%d)", attempt, kRegisterAttempts);
      co_return true;
    }
    logger::Warnf("注册发送失败 (尝试 %d/%d): %v", attempt, kRegisterAttempts, e);
    if (attempt < kRegisterAttempts) co_await sleep(m.opts_.registerRetryDelay);
  }
  co_return false;
}

void Manager::startReRegistration() {
  asio::co_spawn(
      impl_->ioc,
      [this]() -> asio::awaitable<void> {
        co_await impl_->sleep(opts_.remapDelay);
        if (co_await impl_->registerWithRetry()) logger::Infof("重新注册成功");
      },
      asio::detached);
}

// ---- sending ----

template <typename Json>
Manager::Outgoing Manager::prepareSend(const Json& value) {
  Outgoing out;
  {
    std::shared_lock lock(mu);
    out.conn = conn;
  }
  if (!out.conn) {
    out.error = Error("not connected");
    return out;
  }
  try {
    out.text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    logger::Errorf("JSON 序列化失败: %v", e.what());
    out.conn.reset();
    out.error = Error(e.what());
  }
  return out;
}

Error Manager::sendOutcome(const boost::system::error_code& ec) {
  if (!ec) return {};
  logger::Errorf("WebSocket 写入失败: %v", ec.message());
  asio::post(impl_->ioc, [this] { closeConnection(); });
  return Error(ec.message());
}

asio::awaitable<Error> Manager::Impl::sendJSON(const Value& value) {
  auto out = m.prepareSend(value);
  if (!out.conn) co_return out.error;
  auto [ec] = co_await out.conn->asyncSend(std::move(out.text), tuple);
  co_return m.sendOutcome(ec);
}

template <typename Json>
Error Manager::sendJSONBlocking(const Json& value) {
  auto out = prepareSend(value);
  if (!out.conn) return out.error;

  if (impl_->ioc.get_executor().running_in_this_thread()) {
    // The network thread cannot wait for its own write: queue it, report a failure when it ends.
    out.conn->asyncSend(std::move(out.text),
                        [this](boost::system::error_code ec) { sendOutcome(ec); });
    return {};
  }

  auto done = std::make_shared<std::promise<boost::system::error_code>>();
  auto result = done->get_future();
  {
    std::lock_guard lock(impl_->runMu);
    if (!impl_->running) return Error("not connected");
    asio::post(impl_->ioc, [c = out.conn, text = std::move(out.text), done]() mutable {
      c->asyncSend(std::move(text), [done](boost::system::error_code ec) { done->set_value(ec); });
    });
  }
  try {
    return sendOutcome(result.get());
  } catch (const std::future_error&) {
    return Error("not connected");  // the network thread ended before it took the message
  }
}

Error Manager::SendJSON(const nlohmann::ordered_json& value) { return sendJSONBlocking(value); }
Error Manager::SendJSON(const nlohmann::json& value) { return sendJSONBlocking(value); }

// ---- snapshots ----

SnapshotResult Manager::Snapshot() const {
  std::shared_lock lock(mu);  // the link and the room as of one moment
  Room::State room = room_.Snapshot();
  return {connected, std::move(room.RoomInfo), std::move(room.ACStatus)};
}

std::string Manager::RoomNo() const { return room_.RoomNo(); }

void Manager::emitEvent(const std::string& name, const Payload& payload) {
  if (emit) emit(name, payload);
}

}  // namespace net
