#include "platform/tray_host.h"

#include <gio/gio.h>

#include <mutex>

#include "logger/logger.h"
#include "platform/linux/gtk/tray_icon.h"
#include "platform/linux/gtk/tray_sni.h"
#include "platform/linux/gtk/tray_xembed.h"

namespace platform::tray {

struct Host::State {
  std::shared_ptr<const Content> content;
  GCancellable* cancel = g_cancellable_new();  // stops a bus connection still being made

  std::mutex mu;
  bool quitting = false;
  GMainContext* context = nullptr;  // the D-Bus thread's, while its loop may run
  GMainLoop* loop = nullptr;
  bool onPanel = false;  // a StatusNotifierItem is registered: no XEmbed icon

  std::unique_ptr<XEmbedIcon> xembed;  // GTK main thread only

  ~State() { g_object_unref(cancel); }
};

namespace {

using StatePtr = std::shared_ptr<Host::State>;

// Runs `fn(state)` on the GTK main thread, whose loop is the default main context.
template <typename Fn>
void onMainThread(const StatePtr& state, Fn fn) {
  struct Call {
    StatePtr state;
    Fn fn;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* call = static_cast<Call*>(data);
        call->fn(call->state);
        return G_SOURCE_REMOVE;
      },
      new Call{state, std::move(fn)}, [](gpointer data) { delete static_cast<Call*>(data); });
}

void showXEmbed(const StatePtr& state) {
  onMainThread(state, [](const StatePtr& s) {
    {
      std::lock_guard lock(s->mu);
      if (s->quitting || s->onPanel) return;
    }
    if (!gtkReady()) {
      logger::Debugf("托盘: 没有图形显示, 不显示图标");
      return;
    }
    s->xembed = std::make_unique<XEmbedIcon>(s->content);
  });
}

GDBusConnection* connectSessionBus(GCancellable* cancel) {
  const std::string address = sessionBusAddress();
  if (address.empty()) return nullptr;
  GError* err = nullptr;
  // A connection of our own: closing it on quit takes the item off the panel at once, and losing
  // the bus never ends the process (unlike the shared session connection).
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, &err);
  if (bus == nullptr) {
    logger::Debugf("托盘: 会话总线不可用: %s", err->message);
    g_error_free(err);
  }
  return bus;
}

// What the tray's thread knows about the panel on the bus.
struct BusTray {
  StatePtr state;
  std::unique_ptr<SniItem> item;  // once a watcher has been seen
  bool fellBack = false;          // the XEmbed icon was asked for

  static void onWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
    auto* t = static_cast<BusTray*>(self);
    if (t->item) return;  // it registers again by itself
    auto item = std::make_unique<SniItem>(bus, t->state->content, [state = t->state] {
      onMainThread(state, [](const StatePtr& s) {
        if (gtkReady()) popupMenuAtPointer(s->content);
      });
    });
    std::string why;
    if (!item->start(&why)) {
      logger::Debugf("托盘: 无法导出图标: %s", why);
      return;
    }
    t->item = std::move(item);
    {
      std::lock_guard lock(t->state->mu);
      t->state->onPanel = true;
    }
    // A panel that came after us replaces the XEmbed icon.
    if (t->fellBack) onMainThread(t->state, [](const StatePtr& s) { s->xembed.reset(); });
  }

  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* t = static_cast<BusTray*>(self);
    if (t->item || t->fellBack) return;
    t->fellBack = true;
    showXEmbed(t->state);
  }
};

// The tray's own thread: serves a StatusNotifierItem while a panel's watcher is on the session bus
// (now or later), else hands an XEmbed icon to GTK; runs until quit.
void runTray(const StatePtr& state) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);

  GDBusConnection* bus = connectSessionBus(state->cancel);
  if (bus == nullptr) {
    showXEmbed(state);
  } else {
    BusTray tray{state, nullptr, false};
    const guint watch = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &BusTray::onWatcherAppeared,
        &BusTray::onWatcherVanished, &tray, nullptr);
    GMainLoop* loop = nullptr;
    {
      std::lock_guard lock(state->mu);
      if (!state->quitting) {
        loop = state->loop = g_main_loop_new(context, FALSE);
        state->context = context;
      }
    }
    if (loop != nullptr) {
      g_main_loop_run(loop);
      std::lock_guard lock(state->mu);
      state->loop = nullptr;
      state->context = nullptr;
      g_main_loop_unref(loop);
    }
    g_bus_unwatch_name(watch);
    tray.item.reset();
    // Flushes the name release, so the panel drops the item now rather than at process exit.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

std::shared_ptr<Host::State> Host::makeState(Content content) {
  auto state = std::make_shared<State>();
  if (content.icon.empty()) content.icon = appIconImages();
  state->content = std::make_shared<const Content>(std::move(content));
  return state;
}

void Host::run(const StatePtr& state) { runTray(state); }

void Host::quit() {
  const StatePtr& s = state_;
  {
    std::lock_guard lock(s->mu);
    if (s->quitting) return;
    s->quitting = true;
    if (s->loop != nullptr) {
      // An idle source rather than g_main_loop_quit: it also ends a loop that has not begun to run.
      GSource* source = g_idle_source_new();
      g_source_set_callback(
          source,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          g_main_loop_ref(s->loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
      g_source_attach(source, s->context);
      g_source_unref(source);
    }
  }
  g_cancellable_cancel(s->cancel);
  onMainThread(s, [](const StatePtr& st) { st->xembed.reset(); });
}

}  // namespace platform::tray
