// The StatusNotifierItem path for real: a private session bus (dbus-daemon), a small watcher
// written here with GDBus, and the tray registering its item and serving its menu.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app.h"
#include "netns.h"
#include "tray.h"
#include "tray_test_support.h"

namespace {

using traytest::waitUntil;

// The "^as" format it is passed to reads strings up to a terminating null, so the lone nullptr is
// that terminator and the array sent has length zero.
const gchar* const kAll[] = {nullptr};  // an empty list of property names: all of them

// GDBus checks incoming calls against this description and answers unknown methods or wrong
// argument types with an error itself, so the handler in startWatcher can unpack its one string
// without checking the type.
constexpr const char* kWatcherXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
</node>)xml";

// Each test gets its own bus daemon, and the fixture plays the panel's side on conn_: it is the
// watcher that items register with, and also the caller of the item's methods. Calls to the
// watcher are dispatched on context_, not on a thread of their own, so registered_ fills only
// while that context is run. That is why waits for a registration are given context_.
class TraySniTest : public testing::Test {
 protected:
  void SetUp() override {
    // Nothing here sends a packet, but like every run of ours it stays off the host's network.
    std::string why;
    // A process that is already in its own namespace, as after an earlier test of the same run,
    // skips this. The bus stays reachable because a Unix socket with a file path does not belong
    // to a network namespace.
    if (!testnet::inPrivateNetns()) ASSERT_TRUE(testnet::enterPrivateNetns(&why)) << why;

    ASSERT_FALSE(dir_.path().empty());
    const std::string socket = dir_.path() + "/bus";
    address_ = "unix:path=" + socket;
    bus_ = std::make_unique<traytest::Child>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
    ASSERT_TRUE(bus_->started());
    // No test hands Tray or App a bus address. GLib finds the session bus through this variable,
    // so it has to be set before either is created.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    // Pushed before the connection and the watcher object are made: GDBus delivers an object's
    // calls to the context that was the thread default when the object was registered.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    // The daemon takes a moment to listen: retry, bounded.
    waitUntil(nullptr, [&] {
      conn_ = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      // Also ends the wait when the daemon has exited, so a failed start does not use up the whole
      // timeout. The assertion on conn_ then tells the two outcomes apart.
      return conn_ != nullptr || !bus_->running();
    });
    ASSERT_NE(conn_, nullptr);
    // Kept as the last step: a failed ASSERT inside it returns only from startWatcher, not from
    // SetUp. gtest then skips the test body because a fatal failure is on record.
    startWatcher();
  }

  // gtest calls this even after a fatal failure in SetUp, hence the check before each release. The
  // tray goes first, while its bus and the fixture members its callbacks use still exist; the
  // daemon goes last, after the connection to it is closed.
  void TearDown() override {
    tray_.reset();
    if (watcherReg_) g_dbus_connection_unregister_object(conn_, watcherReg_);
    if (watcherInfo_) g_dbus_node_info_unref(watcherInfo_);
    if (conn_) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    if (context_) {
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    bus_.reset();
  }

  // Exports the object first and claims the well-known name second. A tray that sees the name
  // appear may call at once, and in the other order it could find nothing at the path.
  void startWatcher() {
    watcherInfo_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // GDBus takes plain function pointers, so the lambdas capture nothing and reach the fixture
    // through the user data, the `this` given at registration.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant* args, GDBusMethodInvocation* call, gpointer self) {
          if (g_str_equal(method, "RegisterStatusNotifierItem")) {
            const gchar* service = nullptr;
            g_variant_get(args, "(&s)", &service);
            // service points into args, which belongs to the call; push_back makes the std::string
            // copy that outlives it.
            std::lock_guard lock(static_cast<TraySniTest*>(self)->mu_);
            static_cast<TraySniTest*>(self)->registered_.push_back(service);
          }
          g_dbus_method_invocation_return_value(call, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
           GError**, gpointer) -> GVariant* {
          // Claims that a host is present although the fixture runs none.
          if (g_str_equal(property, "IsStatusNotifierHostRegistered")) {
            return g_variant_new_boolean(TRUE);
          }
          if (g_str_equal(property, "ProtocolVersion")) return g_variant_new_int32(0);
          // Only the item list is left here. It always reads as empty: tests look at registered_,
          // not at this property.
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    watcherReg_ = g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher",
                                                    watcherInfo_->interfaces[0], &vtable, this,
                                                    nullptr, nullptr);
    ASSERT_NE(watcherReg_, 0u);
    GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u));
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
  }

  // A method call on the private bus; nullptr on error (with `error` set when given).
  GVariant* call(const char* dest, const char* path, const char* iface, const char* method,
                 GVariant* args, std::string* error = nullptr) {
    // The synchronous call takes over a floating args and waits up to 5 s without running
    // context_, so a registration arriving meanwhile stays queued until the next wait on that
    // context. The caller owns the returned variant and must unref it.
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn_, dest, path, iface, method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (err) {
      if (error) *error = err->message;
      g_error_free(err);
    }
    return r;
  }
  // item_ must already hold the item's bus name, set by startTray or by the test itself.
  GVariant* callItem(const char* method, GVariant* args) {
    return call(item_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, args);
  }
  GVariant* callMenu(const char* method, GVariant* args, std::string* error = nullptr) {
    return call(item_.c_str(), "/MenuBar", "com.canonical.dbusmenu", method, args, error);
  }
  bool hasOwner(const std::string& name) {
    GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameHasOwner", g_variant_new("(s)", name.c_str()));
    // A gboolean and not a bool, since "b" writes a whole int through the pointer. It stays FALSE
    // if the call fails, so an error reads as no owner.
    gboolean has = FALSE;
    if (r) {
      g_variant_get(r, "(b)", &has);
      g_variant_unref(r);
    }
    return has;
  }

  // Starts the tray and waits for its item to register with the watcher.
  void startTray() {
    // These callbacks run on the tray's thread while the test reads the results on its own, hence
    // the atomics. hide_ is loaded at each call, so a test can switch it with the tray running.
    tray_ = std::make_unique<Tray>(
        [this] { return hide_.load(); }, [this] { ++shown_; },
        Tray::Options{[this](const std::string&) { ++opened_; }, traytest::placeholderIcon()});
    tray_->setupTray();
    ASSERT_TRUE(waitUntil(context_, [&] {
      std::lock_guard lock(mu_);
      return !registered_.empty();
    })) << "the item never registered";
    std::lock_guard lock(mu_);
    item_ = registered_.front();
  }

  traytest::TempDir dir_;
  std::string address_;
  std::unique_ptr<traytest::Child> bus_;
  GMainContext* context_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* watcherInfo_ = nullptr;
  guint watcherReg_ = 0;
  // Guards registered_, which the watcher's handler appends to.
  std::mutex mu_;
  std::vector<std::string> registered_;
  std::string item_;
  std::atomic<bool> hide_{false};
  std::atomic<int> shown_{0}, opened_{0};
  std::unique_ptr<Tray> tray_;
};

TEST_F(TraySniTest, RegistersAnItemThatDescribesItself) {
  startTray();
  // rfind with position 0 is a prefix test: for pid 4321 the name must begin with
  // "org.kde.StatusNotifierItem-4321-", and whatever follows is left open.
  EXPECT_EQ(item_.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u)
      << item_;
  EXPECT_TRUE(hasOwner(item_));

  GVariant* r = call(item_.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                     "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(r, nullptr);
  GVariant* props = g_variant_get_child_value(r, 0);
  // The lookup fails for an absent key and for a value that is not a string; both show up as
  // "<missing>" in the failure message.
  auto text = [&](const char* key) {
    const gchar* v = nullptr;
    return g_variant_lookup(props, key, "&s", &v) ? std::string(v) : std::string("<missing>");
  };
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Title"), "遥控器");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("Id"), "ac-client");
  // Starts as TRUE so that a failed lookup cannot pass the EXPECT_FALSE below.
  gboolean isMenu = TRUE;
  EXPECT_TRUE(g_variant_lookup(props, "ItemIsMenu", "b", &isMenu));
  EXPECT_FALSE(isMenu);
  const gchar* menu = nullptr;
  EXPECT_TRUE(g_variant_lookup(props, "Menu", "&o", &menu));
  EXPECT_STREQ(menu, "/MenuBar");
  const gchar* tipTitle = nullptr;
  EXPECT_TRUE(
      g_variant_lookup(props, "ToolTip", "(&sa(iiay)&ss)", nullptr, nullptr, &tipTitle, nullptr));
  EXPECT_STREQ(tipTitle, "遥控器");

  // One pixmap per size, ARGB32 in network byte order.
  GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  std::vector<int> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &w, &h, &bytes);
    sizes.push_back(w);
    EXPECT_EQ(w, h);
    gsize n = 0;
    const auto* p = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    ASSERT_EQ(n, static_cast<gsize>(w) * h * 4);
    const auto& c = traytest::kPlaceholderRgba;
    // Byte offset of the centre pixel: for w = h = 16 the data is 1024 bytes and mid is (8 * 16 +
    // 8) * 4 = 544. The placeholder is stored as RGBA, so the expected bytes start with c[3], the
    // alpha. The size assertion above keeps this read within the data.
    const std::size_t mid = (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
    EXPECT_EQ(std::vector<int>(p + mid, p + mid + 4), (std::vector<int>{c[3], c[0], c[1], c[2]}));
    g_variant_unref(bytes);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
  g_variant_unref(pixmaps);
  g_variant_unref(props);
  g_variant_unref(r);
}

// The panel's calls arrive in order on the tray's thread, so once "关于" has been handled every
// earlier call has been too: that is how a call that must do nothing is seen to have done nothing.
TEST_F(TraySniTest, ActivateAndMenuShowTheWindowUnlessHidden) {
  startTray();
  auto clicked = [&](int id) {
    return g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
  };
  auto settle = [&] {
    // Read before the click is sent, because the handler may run before the reply is back.
    const int before = opened_;
    GVariant* r = callMenu("Event", clicked(2));
    EXPECT_NE(r, nullptr);
    if (r) g_variant_unref(r);
    EXPECT_TRUE(waitUntil(context_, [&] { return opened_ == before + 1; }));
  };

  g_variant_unref(callItem("Activate", g_variant_new("(ii)", 10, 10)));
  settle();
  EXPECT_EQ(shown_, 1);
  g_variant_unref(callMenu("Event", clicked(1)));
  settle();
  EXPECT_EQ(shown_, 2);

  // Changed only after settle: an earlier click still in the queue would otherwise read the new
  // value and be dropped.
  hide_ = true;
  g_variant_unref(callItem("Activate", g_variant_new("(ii)", 10, 10)));
  g_variant_unref(callMenu("Event", clicked(1)));
  settle();
  EXPECT_EQ(shown_, 2) << "shown in hide mode";

  // "关于" alone never touches the window; the middle button and the wheel do nothing.
  hide_ = false;
  g_variant_unref(callItem("SecondaryActivate", g_variant_new("(ii)", 10, 10)));
  g_variant_unref(callItem("Scroll", g_variant_new("(is)", 1, "vertical")));
  settle();
  EXPECT_EQ(shown_, 2);
  // One for each of the four settle calls, so no other call in this test opened the site.
  EXPECT_EQ(opened_, 4);
}

TEST_F(TraySniTest, MenuLayoutListsExactlyTheTwoItemsInOrder) {
  startTray();
  // Parent 0 is the root, and a depth of -1 asks for all levels below it.
  GVariant* r = callMenu("GetLayout", g_variant_new("(ii^as)", 0, -1, kAll));
  ASSERT_NE(r, nullptr);
  guint32 revision = 0;
  gint32 rootId = -1;
  GVariant* rootProps = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(r, "(u(i@a{sv}av))", &revision, &rootId, &rootProps, &children);
  EXPECT_EQ(rootId, 0);
  const gchar* display = nullptr;
  EXPECT_TRUE(g_variant_lookup(rootProps, "children-display", "&s", &display));
  EXPECT_STREQ(display, "submenu");

  std::vector<std::tuple<int, std::string, std::string, std::string>> items;
  GVariant* child = nullptr;
  while (g_variant_iter_next(children, "v", &child)) {
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariantIter* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &id, &props, &grandchildren);
    // A lookup that fails leaves its pointer alone, so a missing property appears as "" in the
    // comparison. The found strings live in props and are copied into items before props is
    // released.
    const gchar *label = "", *desc = "", *type = "";
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "accessible-desc", "&s", &desc);
    g_variant_lookup(props, "type", "&s", &type);
    items.emplace_back(id, label, desc, type);
    EXPECT_EQ(g_variant_iter_n_children(grandchildren), 0u);
    g_variant_iter_free(grandchildren);
    g_variant_unref(props);
    g_variant_unref(child);
  }
  using Item = std::tuple<int, std::string, std::string, std::string>;
  EXPECT_EQ(items, (std::vector<Item>{{1, "显示窗口", "显示主窗口", "standard"},
                                      {2, "关于", "访问官方网站", "standard"}}));
  g_variant_iter_free(children);
  g_variant_unref(rootProps);
  g_variant_unref(r);

  // A depth of 0 gives the root alone; a single item and only the asked-for properties.
  r = callMenu("GetLayout", g_variant_new("(ii^as)", 0, 0, kAll));
  ASSERT_NE(r, nullptr);
  GVariant* layout = g_variant_get_child_value(r, 1);
  GVariant* kids = g_variant_get_child_value(layout, 2);
  EXPECT_EQ(g_variant_n_children(kids), 0u);
  g_variant_unref(kids);
  g_variant_unref(layout);
  g_variant_unref(r);
  const gchar* onlyLabel[] = {"label", nullptr};
  r = callMenu("GetLayout", g_variant_new("(ii^as)", 2, -1, onlyLabel));
  ASSERT_NE(r, nullptr);
  gchar* printed = g_variant_print(r, FALSE);
  // Revision 1, then item 2 with its label alone: the description and type it also has are left
  // out because they were not asked for.
  EXPECT_STREQ(printed, "(1, (2, {'label': <'关于'>}, []))");
  g_free(printed);
  g_variant_unref(r);

  std::string error;
  EXPECT_EQ(callMenu("GetLayout", g_variant_new("(ii^as)", 7, -1, kAll), &error), nullptr);
  // A search and not a comparison, since GDBus puts the D-Bus error name in front of the message.
  EXPECT_NE(error.find("no menu item 7"), std::string::npos) << error;
}

// After quit the item leaves the bus at once (its connection closes), so the panel drops it.
TEST_F(TraySniTest, QuitTakesTheItemOffTheBus) {
  startTray();
  ASSERT_TRUE(hasOwner(item_));
  tray_->quit();
  EXPECT_TRUE(waitUntil(context_, [&] { return !hasOwner(item_); })) << "item still on the bus";
  // A second quit and then the destructor must both be harmless after the first.
  tray_->quit();
  tray_.reset();
  EXPECT_EQ(shown_, 0);
}

// Every way of quitting reaches App's shutdown handler, and the tray is ended there: its item is
// off the bus while App still exists, not left to the process's exit.
TEST_F(TraySniTest, AppShutdownEndsTheTray) {
  App app;
  // The context below is only a cast pointer, so the operations that would use it are replaced
  // before startup can reach them.
  app.windowOps.emit = [](platform::shell::Context*, const std::string&, const std::string&) {};
  app.windowOps.show = [](platform::shell::Context*) {};
  auto* ctx =
      reinterpret_cast<platform::shell::Context*>(&app);  // never used as a shell context here
  app.startup(ctx);
  ASSERT_TRUE(waitUntil(context_, [&] {
    std::lock_guard lock(mu_);
    return !registered_.empty();
  })) << "the item never registered";
  // Copied under the lock into a local; App owns the tray here, and the fixture's tray_ and item_
  // stay empty.
  std::string item;
  {
    std::lock_guard lock(mu_);
    item = registered_.front();
  }
  ASSERT_TRUE(hasOwner(item));
  app.shutdown(ctx);
  EXPECT_TRUE(waitUntil(context_, [&] { return !hasOwner(item); })) << "the tray outlived shutdown";
}

// Without a watcher the tray claims no StatusNotifierItem name (the XEmbed icon stands in); a
// panel that starts later still gets the item.
TEST_F(TraySniTest, ItemWaitsForAWatcherThatComesLater) {
  // Gives up only the name. The watcher object stays exported, so claiming the name again below is
  // enough to bring the watcher back.
  GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  auto itemOnBus = [&] {
    GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", nullptr);
    if (names == nullptr) return false;
    gchar* text = g_variant_print(names, FALSE);
    const bool found = std::string(text).find("org.kde.StatusNotifierItem-") != std::string::npos;
    g_free(text);
    g_variant_unref(names);
    return found;
  };
  tray_ = std::make_unique<Tray>([] { return false; }, [this] { ++shown_; },
                                 Tray::Options{[](const std::string&) {}, {}});
  tray_->setupTray();
  // Passes only if the name stays absent for the full 500 ms.
  EXPECT_FALSE(waitUntil(context_, itemOnBus, std::chrono::milliseconds(500)));

  r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
           g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  ASSERT_TRUE(waitUntil(context_, [&] {
    std::lock_guard lock(mu_);
    return !registered_.empty();
  })) << "the item never registered with the late watcher";
  std::lock_guard lock(mu_);
  // startTray was not used here, so callItem needs the name set by hand.
  item_ = registered_.front();
  g_variant_unref(callItem("Activate", g_variant_new("(ii)", 0, 0)));
  EXPECT_TRUE(waitUntil(context_, [&] { return shown_ == 1; }));
}

}  // namespace
