// The XEmbed fallback for real: Xvfb, trayer as the tray host, and no session bus, so the tray
// shows a GtkStatusIcon. The icon must appear in trayer and a click on it must show the window.
#include "platform/linux/gtk/tray_xembed.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

#include "netns.h"
#include "tray.h"
#include "tray_test_support.h"

namespace {

using traytest::output;
using traytest::waitUntil;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// One X server, tray host and GTK set-up for the suite: GTK keeps its display for the process.
class TrayXEmbedTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (!testnet::inPrivateNetns()) ASSERT_TRUE(testnet::enterPrivateNetns(&why)) << why;

    // Xvfb picks a free display number itself and tells it on its standard output.
    xvfb_ = std::make_unique<traytest::Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24",
                                 "-nolisten", "tcp", "-noreset"},
        true);
    const std::string number = xvfb_->readLine(std::chrono::seconds(10));
    if (!number.empty()) display_ = ":" + number;
    ASSERT_FALSE(display_.empty()) << "no X server";
    setenv("DISPLAY", display_.c_str(), 1);
    // No session bus: the tray must fall back to XEmbed.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tray-test-bus", 1);

    trayer_ = std::make_unique<traytest::Child>(std::vector<std::string>{
        "trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
        "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false",
        "--expand", "true"});
    ASSERT_TRUE(waitUntil(nullptr, [&] {
      return !output({"xdotool", "search", "--onlyvisible", "--class", "trayer"}, 2).empty();
    })) << "trayer never mapped";

    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GdkDisplay* ours = gdk_display_get_default();
    if (ours == nullptr || display_ != gdk_display_get_name(ours)) {
      ours = gdk_display_open(display_.c_str());  // GTK was set up on another display before
      ASSERT_NE(ours, nullptr);
      gdk_display_manager_set_default_display(gdk_display_manager_get(), ours);
    }
    display = ours;
  }

  static void TearDownTestSuite() {
    trayer_.reset();
    xvfb_.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  void SetUp() override {
    ASSERT_NE(display, nullptr) << "the X server, trayer or GTK did not start";
  }

  // Each test's icon leaves the tray before the next test looks for its own.
  void TearDown() override {
    tray_.reset();
    Rect r;
    EXPECT_TRUE(waitUntil(nullptr, [&] {
      pump();
      return !iconRect(&r);
    })) << "icon still in the tray after quit";
  }

  // Lets every X event already caused (by xdotool, which has ended) reach its handler.
  static void pump() {
    if (display) gdk_display_sync(display);
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
      g_main_context_iteration(nullptr, FALSE);
    }
  }

  // The icon's window on screen, once trayer has taken it in.
  static bool iconRect(Rect* r) {
    const std::string ids = output({"xdotool", "search", "--onlyvisible", "--name", "^遥控器$"}, 2);
    if (ids.empty()) return false;
    std::istringstream geometry(
        output({"xdotool", "getwindowgeometry", "--shell", ids.substr(0, ids.find('\n'))}, 2));
    std::string line;
    while (std::getline(geometry, line)) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") r->x = value;
      if (key == "Y") r->y = value;
      if (key == "WIDTH") r->width = value;
      if (key == "HEIGHT") r->height = value;
    }
    return r->width > 1 && r->height > 1;
  }

  // The menu on screen, if one is open.
  static GtkWidget* mappedMenu() {
    GtkWidget* menu = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr && menu == nullptr; w = w->next) {
      GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
      if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) menu = child;
    }
    g_list_free(windows);
    return menu;
  }

  void click(const Rect& r, const std::vector<std::string>& how) {
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(r.x + r.width / 2),
                                     std::to_string(r.y + r.height / 2)};
    argv.insert(argv.end(), how.begin(), how.end());
    output(argv, 5);
    pump();
  }

  static inline GdkDisplay* display = nullptr;
  static inline std::string display_;
  static inline std::unique_ptr<traytest::Child> xvfb_, trayer_;
  std::atomic<bool> hide_{false};
  std::atomic<int> shown_{0}, opened_{0};
  std::unique_ptr<Tray> tray_;
};

TEST_F(TrayXEmbedTest, IconAppearsInTheTrayAndAClickShowsTheWindow) {
  tray_ = std::make_unique<Tray>(
      [this] { return hide_.load(); }, [this] { ++shown_; },
      Tray::Options{[this](const std::string&) { ++opened_; }, traytest::placeholderIcon()});
  tray_->setupTray();

  Rect r;
  ASSERT_TRUE(waitUntil(nullptr, [&] { return iconRect(&r); })) << "icon never embedded";

  // The icon is drawn: the middle of its window has the placeholder's colour.
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  auto midColour = [&] {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, r.x + r.width / 2, r.y + r.height / 2, 1, 1);
    if (shot == nullptr) return std::vector<int>{};
    const guchar* p = gdk_pixbuf_read_pixels(shot);
    std::vector<int> rgb{p[0], p[1], p[2]};
    g_object_unref(shot);
    return rgb;
  };
  const auto& c = traytest::kPlaceholderRgba;
  const std::vector<int> want{c[0], c[1], c[2]};
  EXPECT_TRUE(waitUntil(nullptr, [&] { return midColour() == want; }))
      << "icon not drawn at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
  const char* buildDir = std::getenv("BUILD_DIR");
  const std::string shotPath = std::string(buildDir ? buildDir : ".") + "/tray-xembed.png";
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 320, 64);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, shotPath.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);

  // A click acts on the button's release, not on its press.
  click(r, {"mousedown", "1"});
  EXPECT_EQ(shown_, 0) << "shown on the press";
  click(r, {"mouseup", "1"});
  EXPECT_TRUE(waitUntil(nullptr, [&] { return shown_ >= 1; })) << "a click did not show";

  hide_ = true;
  const int before = shown_;
  click(r, {"click", "1"});
  click(r, {"click", "--repeat", "2", "--delay", "60", "1"});
  EXPECT_EQ(shown_, before) << "shown in hide mode";

  hide_ = false;
  click(r, {"click", "--repeat", "2", "--delay", "60", "1"});
  EXPECT_TRUE(waitUntil(nullptr, [&] { return shown_ > before; })) << "a double click did not show";
  EXPECT_EQ(opened_, 0);
}

// A right click opens the menu with exactly "显示窗口" above "关于"; choosing "关于" opens the site
// and leaves the window alone.
TEST_F(TrayXEmbedTest, RightClickOpensTheMenu) {
  tray_ = std::make_unique<Tray>(
      [this] { return hide_.load(); }, [this] { ++shown_; },
      Tray::Options{[this](const std::string&) { ++opened_; }, traytest::placeholderIcon()});
  tray_->setupTray();
  Rect r;
  ASSERT_TRUE(waitUntil(nullptr, [&] { return iconRect(&r); })) << "icon never embedded";

  click(r, {"mousedown", "3"});
  EXPECT_EQ(mappedMenu(), nullptr) << "the menu opened on the press";
  click(r, {"mouseup", "3"});
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(waitUntil(nullptr, [&] {
    menu = mappedMenu();
    return menu != nullptr;
  })) << "no menu on a right click";

  std::vector<std::pair<std::string, std::string>> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* w = children; w != nullptr; w = w->next) {
    GtkWidget* item = GTK_WIDGET(w->data);
    if (!gtk_widget_get_visible(item)) continue;
    gchar* tip = gtk_widget_get_tooltip_text(item);
    items.emplace_back(GTK_IS_SEPARATOR_MENU_ITEM(item)
                           ? "<separator>"
                           : gtk_menu_item_get_label(GTK_MENU_ITEM(item)),
                       tip ? tip : "");
    g_free(tip);
  }
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"显示窗口", "显示主窗口"},
                                                                     {"关于", "访问官方网站"}}));

  // Choose "关于" with the mouse: it is the second row of the menu.
  GtkWidget* about = GTK_WIDGET(g_list_nth_data(children, 1));
  g_list_free(children);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(about), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(about, &a);
  click(Rect{ox + a.x, oy + a.y, a.width, a.height}, {"click", "1"});
  EXPECT_TRUE(waitUntil(nullptr, [&] { return opened_ == 1; })) << "关于 did not open the site";
  EXPECT_EQ(shown_, 0);
}

}  // namespace

namespace {

// The menu a panel asks for over D-Bus (ContextMenu) opens at the pointer without a click event,
// with both items.
TEST_F(TrayXEmbedTest, MenuAskedForOverDBusOpensAtThePointer) {
  output({"xdotool", "mousemove", "200", "200"});
  Tray tray([] { return false; }, [] {}, Tray::Options{[](const std::string&) {}, {}});
  platform::tray::popupMenuAtPointer(
      std::make_shared<const platform::tray::Content>(tray.content()));
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(waitUntil(nullptr, [&] {
    menu = mappedMenu();
    return menu != nullptr;
  })) << "no menu";
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  EXPECT_EQ(g_list_length(children), 2u);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(menu), &x, &y);
  EXPECT_LE(std::abs(x - 200) + std::abs(y - 200), 8) << "menu at " << x << "," << y;
  g_list_free(children);
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  EXPECT_TRUE(waitUntil(nullptr, [&] { return mappedMenu() == nullptr; }));
}

// With no tray host on the display the client carries on without an icon, and GTK has nothing to
// warn about: no warning or critical message is logged, and quitting is clean.
TEST_F(TrayXEmbedTest, NoTrayHostNoIconNoWarnings) {
  trayer_.reset();
  ASSERT_TRUE(waitUntil(nullptr, [] {
    return output({"xdotool", "search", "--class", "trayer"}, 2).empty();
  }));
  static std::atomic<int> alarming{0};
  g_log_set_writer_func(
      [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
        if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++alarming;
        return g_log_writer_default(level, fields, n, nullptr);
      },
      nullptr, nullptr);
  tray_ = std::make_unique<Tray>([] { return false; }, [this] { ++shown_; },
                                 Tray::Options{[](const std::string&) {}, {}});
  tray_->setupTray();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  waitUntil(nullptr, [&] { return std::chrono::steady_clock::now() > end; });
  Rect r;
  EXPECT_FALSE(iconRect(&r));
  tray_->quit();
  tray_.reset();
  pump();
  EXPECT_EQ(alarming, 0);
  EXPECT_EQ(shown_, 0);
}

}  // namespace

namespace {

// On a session bus without a panel's watcher the XEmbed icon stands in; when a watcher appears
// later, the item goes to it and the XEmbed icon leaves the tray.
TEST_F(TrayXEmbedTest, WatcherThatComesLaterTakesOverFromXEmbed) {
  traytest::TempDir dir;
  const std::string address = "unix:path=" + dir.path() + "/bus";
  traytest::Child bus(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
  GDBusConnection* conn = nullptr;
  waitUntil(nullptr, [&] {
    conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    return conn != nullptr || !bus.running();
  });
  ASSERT_NE(conn, nullptr);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  tray_ =
      std::make_unique<Tray>([] { return false; }, [this] { ++shown_; },
                             Tray::Options{[](const std::string&) {}, traytest::placeholderIcon()});
  tray_->setupTray();
  Rect r;
  EXPECT_TRUE(waitUntil(nullptr, [&] { return iconRect(&r); })) << "no XEmbed icon";

  GVariant* reply = g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EXPECT_TRUE(waitUntil(nullptr, [&] {
    pump();
    return !iconRect(&r);
  })) << "the XEmbed icon stayed after a watcher appeared";

  tray_.reset();
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tray-test-bus", 1);
}

}  // namespace
