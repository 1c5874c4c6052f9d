#include "platform/linux/gtk/tray_sni.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "logger/logger.h"
#include "platform/linux/gtk/tray_icon.h"

namespace platform::tray {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Limits the wait for the watcher's answer to 5 seconds. The call is asynchronous, so the thread
// goes on serving the panel meanwhile.
constexpr int kCallTimeoutMs = 5000;

// GDBus checks incoming calls against this description before callItem or getItemProperty sees
// them. A method or property added here therefore needs a matching branch there.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// The argument types here must agree with the format strings in callMenu, which unpacks arguments
// and builds replies by them. GVariant treats a mismatch as a programming error, not as a failure
// the code can handle.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/>
   <arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/>
   <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/>
   <arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/>
   <arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/>
   <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/>
   <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="updatesNeeded" type="ai" direction="out"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/>
   <arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

// The menu never changes, so its layout has one revision.
constexpr guint32 kMenuRevision = 1;

// Distinguishes several items of one process (tests); the product has one.
std::atomic<int> itemCounter{0};

}  // namespace

// GDBus callbacks receive a raw pointer to this object, so it must stay at one address until the
// destructor of SniItem has undone the registrations.
struct SniItem::Impl {
  GDBusConnection* bus = nullptr;
  std::shared_ptr<const Content> content;
  std::function<void()> contextMenu;
  std::string name;
  GDBusNodeInfo* itemInfo = nullptr;
  GDBusNodeInfo* menuInfo = nullptr;
  // In these four ids 0 means "not acquired". The destructor relies on that to undo just the steps
  // that a partly failed start got through.
  guint itemReg = 0;
  guint menuReg = 0;
  guint ownId = 0;
  guint watchId = 0;
  // Both flags must be true before the item can register, and they may become true in either
  // order.
  bool nameOwned = false;
  bool watcherUp = false;
  GVariant* pixmaps = nullptr;  // a(iiay), built once

  // ---- menu model: id 0 is the root, item i of the content has id i + 1 ----
  const MenuItem* item(gint32 id) const {
    // Ids come from the panel, so any number can arrive. With two menu items, ids 1 and 2 give
    // indexes 0 and 1, while -1, 0 and 3 give null.
    if (id < 1 || static_cast<std::size_t>(id) > content->menu.size()) return nullptr;
    return &content->menu[static_cast<std::size_t>(id) - 1];
  }
  bool known(gint32 id) const { return id == 0 || item(id) != nullptr; }

  static bool wanted(const gchar* const* names, std::string_view key) {
    if (names == nullptr || names[0] == nullptr) return true;  // empty list: every property
    for (auto n = names; *n != nullptr; ++n) {
      if (key == *n) return true;
    }
    return false;
  }

  // Returns a floating dictionary with the requested properties of one item. The caller must hand
  // it to a builder or sink it. An unknown id gives an empty dictionary, so callers test known()
  // first.
  GVariant* properties(gint32 id, const gchar* const* names) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* key, GVariant* value) {
      if (wanted(names, key)) {
        g_variant_builder_add(&b, "{sv}", key, value);
      } else {
        // The value was created before the filter ran and is still floating; sinking and then
        // dropping it frees it.
        g_variant_unref(g_variant_ref_sink(value));
      }
    };
    if (id == 0) {
      add("children-display", g_variant_new_string("submenu"));
    } else if (const MenuItem* it = item(id)) {
      add("type", g_variant_new_string("standard"));
      add("label", g_variant_new_string(it->title.c_str()));
      add("enabled", g_variant_new_boolean(TRUE));
      add("visible", g_variant_new_boolean(TRUE));
      // dbusmenu has no tooltip; its item description is the nearest thing.
      add("accessible-desc", g_variant_new_string(it->tooltip.c_str()));
    }
    return g_variant_builder_end(&b);
  }

  // Builds the node for one id, calling itself for the children. Only the root has any, so the
  // recursion is at most one level deep. Depth 0 gives the root alone, while 1 or a negative depth
  // such as -1 (no limit) gives the root with every item.
  GVariant* layout(gint32 id, gint32 depth, const gchar* const* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (std::size_t i = 0; i < content->menu.size(); ++i) {
        g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i + 1), depth - 1, names));
      }
    }
    // Both the floating dictionary and the children builder are consumed here, so neither needs
    // freeing.
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
  }

  // The root, an unknown id and an item without a handler all do nothing.
  void activate(gint32 id) const {
    if (const MenuItem* it = item(id); it != nullptr && it->chosen) it->chosen();
  }

  // ---- registration with the watcher ----
  void registerWithWatcher() {
    // Both onNameAcquired and onWatcherAppeared call this, and whichever comes second passes the
    // test. Registering earlier would give the watcher a name that nobody owns yet, or call a
    // watcher that is not there.
    if (!nameOwned || !watcherUp) return;
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                           &Impl::onRegistered, nullptr);
  }

  // The call passes no pointer to Impl, so an answer that arrives after the item is destroyed does
  // not touch it. A refusal is just logged; the next try comes when the name is acquired or a
  // watcher appears again.
  static void onRegistered(GObject* source, GAsyncResult* res, gpointer) {
    GError* err = nullptr;
    if (GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err)) {
      g_variant_unref(r);
    } else {
      logger::Debugf("托盘: 图标未能登记: %s", err->message);
      g_error_free(err);
    }
  }

  static void onNameAcquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->nameOwned = true;
    impl->registerWithWatcher();
  }
  static void onNameLost(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<Impl*>(self)->nameOwned = false;
  }
  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->watcherUp = true;
    impl->registerWithWatcher();
  }
  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
    // The name and the exported objects stay in place. When the panel restarts, onWatcherAppeared
    // sets the flag again and registers the same item anew.
    static_cast<Impl*>(self)->watcherUp = false;
  }

  // ---- org.kde.StatusNotifierItem ----
  static GVariant* getItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer self) {
    const auto* impl = static_cast<Impl*>(self);
    const std::string_view p = property;
    const Content& c = *impl->content;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(c.id.c_str());
    if (p == "Title") return g_variant_new_string(c.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string("");
    // GDBus takes over one reference to the returned value. The other branches return new floating
    // values, but this one is shared between reads, so without the extra reference the first read
    // would use up the copy that Impl holds.
    if (p == "IconPixmap") return g_variant_ref(impl->pixmaps);
    if (p == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           c.title.c_str(), "");
    }
    // Tells the panel that a primary click should call Activate instead of opening the menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void callItem(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant*, GDBusMethodInvocation* call, gpointer self) {
    const auto* impl = static_cast<Impl*>(self);
    const std::string_view m = method;
    // Answer first: a handler may take a moment, and the panel need not wait for it.
    g_dbus_method_invocation_return_value(call, nullptr);
    // The reply above has used up the invocation, so these branches must not touch it and cannot
    // report an error to the panel.
    if (m == "Activate") {
      if (impl->content->onClick) impl->content->onClick();
    } else if (m == "ContextMenu") {
      if (impl->contextMenu) impl->contextMenu();
    }
    // SecondaryActivate (middle click) and Scroll have no meaning for this icon.
  }

  // ---- com.canonical.dbusmenu ----
  static GVariant* getMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer) {
    const std::string_view p = property;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // Serves the menu to the panel. Each path must answer the invocation exactly once, because the
  // caller waits for a reply and answering gives the invocation up.
  static void callMenu(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* args, GDBusMethodInvocation* call,
                       gpointer self) {
    const auto* impl = static_cast<Impl*>(self);
    const std::string_view m = method;
    auto unknownId = [&](gint32 id) {
      g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu item %d", id);
    };
    if (m == "GetLayout") {
      gint32 parent = 0, depth = 0;
      const gchar** names = nullptr;
      // This format allocates just the array, while its strings still point into args. That is why
      // g_free is used on it below and not g_strfreev, and why the strings are not kept beyond
      // this call.
      g_variant_get(args, "(ii^a&s)", &parent, &depth, &names);
      if (impl->known(parent)) {
        g_dbus_method_invocation_return_value(
            call,
            g_variant_new("(u@(ia{sv}av))", kMenuRevision, impl->layout(parent, depth, names)));
      } else {
        unknownId(parent);
      }
      g_free(names);
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      const gchar** names = nullptr;
      g_variant_get(args, "(@ai^a&s)", &ids, &names);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      auto addOne = [&](gint32 id) {
        g_variant_builder_add(&b, "(i@a{sv})", id, impl->properties(id, names));
      };
      if (g_variant_n_children(ids) == 0) {  // no ids: all of them
        // Ids run from 0 without gaps, so the first unknown one ends the walk: two menu items give
        // 0, 1 and 2.
        for (gint32 id = 0; impl->known(id); ++id) addOne(id);
      } else {
        GVariantIter it;
        gint32 id = 0;
        g_variant_iter_init(&it, ids);
        while (g_variant_iter_next(&it, "i", &id)) {
          // An unknown id is left out of the reply, so one stale id does not fail the whole
          // request.
          if (impl->known(id)) addOne(id);
        }
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &b));
      g_variant_unref(ids);
      g_free(names);
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(args, "(i&s)", &id, &name);
      // Filtering by this single name gives a dictionary of at most one entry. An unknown id and
      // an unknown property then both end as a null value and share one error reply.
      const gchar* only[] = {name, nullptr};
      // Sunk because it is read here, not passed on to a builder; the matching unref is at the end
      // of the branch.
      GVariant* props = impl->known(id) ? g_variant_ref_sink(impl->properties(id, only)) : nullptr;
      GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      if (value != nullptr) {
        g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
        g_variant_unref(value);
      } else {
        g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s on item %d", name, id);
      }
      if (props) g_variant_unref(props);
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(args, "(i&svu)", &id, &event, nullptr, nullptr);
      if (!impl->known(id)) {
        unknownId(id);
        return;
      }
      // The event name points into args, which belong to the invocation, so it is compared before
      // the reply gives the invocation up.
      const bool clicked = std::string_view(event) == "clicked";
      g_dbus_method_invocation_return_value(call, nullptr);
      // Other events on a known id are acknowledged and otherwise ignored. The handler runs after
      // the reply so the panel does not wait for it.
      if (clicked) impl->activate(id);
    } else if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(args, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Clicked ids are collected so that the handlers run after the one reply for the whole
      // group. With two menu items, clicks on 1 and 9 report 9 as an error and then activate 1. An
      // id clicked twice is activated twice.
      std::vector<gint32> clicked;
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (!impl->known(id)) {
          g_variant_builder_add(&errors, "i", id);
        } else if (std::string_view(event) == "clicked") {
          clicked.push_back(id);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(call, g_variant_new("(ai)", &errors));
      for (gint32 c : clicked) impl->activate(c);
    } else if (m == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(args, "(i)", &id);
      if (impl->known(id)) {
        // FALSE means the panel can use the layout it already has, which holds because the menu
        // has a single revision.
        g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
      } else {
        unknownId(id);
      }
    } else if (m == "AboutToShowGroup") {
      GVariantIter* ids = nullptr;
      g_variant_get(args, "(ai)", &ids);
      GVariantBuilder updates, errors;
      g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      // Only unknown ids are recorded. The list of updates stays empty for the same reason that
      // AboutToShow answers FALSE.
      while (g_variant_iter_next(ids, "i", &id)) {
        if (!impl->known(id)) g_variant_builder_add(&errors, "i", id);
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(call, g_variant_new("(aiai)", &updates, &errors));
    } else {
      g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "no method %s", method);
    }
  }
};

// Returns the address of the session bus, or an empty string if none is found, in which case the
// tray host falls back to an XEmbed icon. A non-empty environment variable wins and is returned
// without a check.
std::string sessionBusAddress() {
  if (const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    return env;
  }
  // The per-user bus of systemd-based sessions, at its well-known place.
  const std::string path = std::string(g_get_user_runtime_dir()) + "/bus";
  struct stat st {};
  // Requiring an existing socket avoids offering an address where nothing could be listening.
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  // Some characters are not allowed as they are in a D-Bus address; a space, for example, becomes
  // %20. A plain /run/user/1000/bus passes unchanged and gives unix:path=/run/user/1000/bus.
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// Prepares the name and the icon data but sends nothing on the bus; start does that.
SniItem::SniItem(GDBusConnection* bus, std::shared_ptr<const Content> content,
                 std::function<void()> contextMenu)
    : impl_(std::make_unique<Impl>()) {
  // The item holds its own reference, since the destructor still needs the connection to withdraw
  // its objects.
  impl_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  impl_->content = std::move(content);
  impl_->contextMenu = std::move(contextMenu);
  // The name must be unique on the bus, so it joins the process id with a counter that starts at
  // 1: the first item of process 4242 ends in -4242-1.
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
             std::to_string(++itemCounter);
  impl_->name = busName_;

  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const IconImage& image : impl_->content->icon) {
    // The temporary bytes are copied into the variant, so they can go at the end of each turn.
    // With no images the result is an empty array, still of the right type.
    const std::vector<std::uint8_t> argb = toArgb32BigEndian(image);
    g_variant_builder_add(
        &b, "(ii@ay)", image.size, image.size,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  // Sinking makes Impl the owner, so the value can be served for many reads; the destructor
  // releases it.
  impl_->pixmaps = g_variant_ref_sink(g_variant_builder_end(&b));
}

// The watch and the name go first, as their callbacks could otherwise start a new registration.
// The exported objects follow, then the data behind them, and the connection last because the
// calls before it use it. It also cleans up after a failed start, when some ids are still 0.
SniItem::~SniItem() {
  if (impl_->watchId) g_bus_unwatch_name(impl_->watchId);
  if (impl_->ownId) g_bus_unown_name(impl_->ownId);
  if (impl_->itemReg) g_dbus_connection_unregister_object(impl_->bus, impl_->itemReg);
  if (impl_->menuReg) g_dbus_connection_unregister_object(impl_->bus, impl_->menuReg);
  if (impl_->itemInfo) g_dbus_node_info_unref(impl_->itemInfo);
  if (impl_->menuInfo) g_dbus_node_info_unref(impl_->menuInfo);
  g_variant_unref(impl_->pixmaps);
  g_object_unref(impl_->bus);
}

// Call this once, on the thread whose default main context will deliver the callbacks. True means
// the objects are exported and the name has been requested, not that a panel already shows the
// icon.
bool SniItem::start(std::string* why) {
  Impl& d = *impl_;
  GError* err = nullptr;
  d.itemInfo = g_dbus_node_info_new_for_xml(kItemXml, &err);
  if (d.itemInfo) d.menuInfo = g_dbus_node_info_new_for_xml(kMenuXml, &err);
  if (d.menuInfo) {
    static const GDBusInterfaceVTable itemVtable = {
        &Impl::callItem, &Impl::getItemProperty, nullptr, {}};
    static const GDBusInterfaceVTable menuVtable = {
        &Impl::callMenu, &Impl::getMenuProperty, nullptr, {}};
    d.itemReg = g_dbus_connection_register_object(
        d.bus, kItemPath, g_dbus_node_info_lookup_interface(d.itemInfo, kItemInterface),
        &itemVtable, &d, nullptr, &err);
    if (d.itemReg) {
      d.menuReg = g_dbus_connection_register_object(
          d.bus, kMenuPath, g_dbus_node_info_lookup_interface(d.menuInfo, kMenuInterface),
          &menuVtable, &d, nullptr, &err);
    }
  }
  // Every earlier step leads to this id, so 0 covers a failure at any of them. Whatever was
  // acquired before the failure is left for the destructor.
  if (!d.menuReg) {
    *why = err ? err->message : "cannot export the item";
    if (err) g_error_free(err);
    return false;
  }
  // The objects are exported before the name is requested, so a panel that learns the name finds
  // them when it starts reading.
  d.ownId = g_bus_own_name_on_connection(d.bus, d.name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                         &Impl::onNameAcquired, &Impl::onNameLost, &d, nullptr);
  // The watch also reports a watcher that is already running, so the order in which program and
  // panel start does not matter.
  d.watchId = g_bus_watch_name_on_connection(d.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &Impl::onWatcherAppeared, &Impl::onWatcherVanished, &d,
                                             nullptr);
  return true;
}

}  // namespace platform::tray
