// One instance per session on the session bus: the first start owns a well-known
// name and exports "Reopen" on it; a later start finds the name owned and calls it.
#include <gio/gio.h>
#include <unistd.h>

#include <memory>

#include "platform/desktop/desktop.h"
#include "platform/desktop/owned.h"
#include "platform/log.h"
#include "platform/runloop.h"

namespace platform::desktop {

namespace {

constexpr const char* kObjectPath = "/org/orvane/Orvane";
constexpr const char* kInterface = "org.orvane.Orvane";
constexpr const char* kIntrospection =
    "<node><interface name='org.orvane.Orvane'><method name='Reopen'/></interface></node>";
// The bus's RequestName flag and answers.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
constexpr int kCallTimeoutMs = 5000;

struct Owned {
  detail::GObjectPtr<GDBusConnection> connection;
  guint registration = 0;
  std::string name;
  std::function<void()> onReopen;
  ~Owned() {
    if (registration) g_dbus_connection_unregister_object(connection.get(), registration);
  }
};
std::unique_ptr<Owned> gOwned;

void onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
  auto* owned = static_cast<Owned*>(data);
  if (g_strcmp0(method, "Reopen") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    return;
  }
  // Only a process of this user may bring the window up (a session bus may let others in).
  g_autoptr(GVariant) who = g_dbus_connection_call_sync(
      g_dbus_method_invocation_get_connection(invocation), "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "GetConnectionUnixUser", g_variant_new("(s)", sender ? sender : ""),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  guint32 uid = 0;
  const bool known = who != nullptr;
  if (who) g_variant_get(who, "(u)", &uid);
  if (!known || uid != geteuid()) {
    WL_LOG("single instance: a reopen from another user on the session bus refused");
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "another user");
    return;
  }
  WL_LOG("single instance: reopen asked on the session bus by %s", sender ? sender : "?");
  if (owned->onReopen) MainQueue::post(owned->onReopen);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

}  // namespace

BusClaim claimBusName(const std::string& name, std::function<void()> onReopen) {
  if (gOwned) return BusClaim::owned;
  g_autoptr(GError) error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    WL_LOG("single instance: no session bus (%s)", error ? error->message : "?");
    return BusClaim::unavailable;
  }
  auto owned = std::make_unique<Owned>();
  owned->connection.reset(connection);
  owned->name = name;
  owned->onReopen = std::move(onReopen);
  // Export first, so a call that follows the name's arrival finds the object.
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  owned->registration = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0], &kVTable,
                                                          owned.get(), nullptr, &error);
  if (!owned->registration) {
    WL_LOG("single instance: cannot export %s (%s)", kObjectPath, error ? error->message : "?");
    return BusClaim::unavailable;
  }
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    WL_LOG("single instance: cannot ask for %s (%s)", name.c_str(), error ? error->message : "?");
    return BusClaim::unavailable;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    gOwned = std::move(owned);
    WL_LOG("single instance: %s owned on the session bus", name.c_str());
    return BusClaim::owned;
  }
  // Someone else owns it: ask that one to show its window.
  g_autoptr(GVariant) done =
      g_dbus_connection_call_sync(connection, name.c_str(), kObjectPath, kInterface, "Reopen", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (!done) {
    WL_LOG("single instance: the owner of %s did not answer (%s)", name.c_str(), error ? error->message : "?");
    return BusClaim::unreachable;
  }
  return BusClaim::handedOver;
}

void releaseBusName() {
  if (!gOwned) return;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(gOwned->connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", gOwned->name.c_str()),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  gOwned.reset();
}

}  // namespace platform::desktop
