// One instance per session on the session bus: the first start owns a well-known
// name and exports "Reopen" on it; a later start finds the name owned and calls it.
#include <gio/gio.h>
#include <unistd.h>

#include "platform/desktop/desktop.h"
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
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  std::string name;
  std::function<void()> onReopen;
};
Owned* gOwned = nullptr;

void onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
  auto* owned = static_cast<Owned*>(data);
  if (g_strcmp0(method, "Reopen") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    return;
  }
  // Only a process of this user may bring the window up (a session bus may let others in).
  GVariant* who = g_dbus_connection_call_sync(
      g_dbus_method_invocation_get_connection(invocation), "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "GetConnectionUnixUser", g_variant_new("(s)", sender ? sender : ""),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  guint32 uid = 0;
  const bool known = who != nullptr;
  if (who) {
    g_variant_get(who, "(u)", &uid);
    g_variant_unref(who);
  }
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

void drop(Owned* owned) {
  if (!owned) return;
  if (owned->registration) g_dbus_connection_unregister_object(owned->connection, owned->registration);
  if (owned->connection) g_object_unref(owned->connection);
  delete owned;
}

}  // namespace

BusClaim claimBusName(const std::string& name, std::function<void()> onReopen) {
  if (gOwned) return BusClaim::owned;
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    WL_LOG("single instance: no session bus (%s)", error ? error->message : "?");
    g_clear_error(&error);
    return BusClaim::unavailable;
  }
  auto* owned = new Owned{connection, 0, name, std::move(onReopen)};
  // Export first, so a call that follows the name's arrival finds the object.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  owned->registration = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0], &kVTable,
                                                          owned, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!owned->registration) {
    WL_LOG("single instance: cannot export %s (%s)", kObjectPath, error ? error->message : "?");
    g_clear_error(&error);
    drop(owned);
    return BusClaim::unavailable;
  }
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    WL_LOG("single instance: cannot ask for %s (%s)", name.c_str(), error ? error->message : "?");
    g_clear_error(&error);
    drop(owned);
    return BusClaim::unavailable;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    gOwned = owned;
    WL_LOG("single instance: %s owned on the session bus", name.c_str());
    return BusClaim::owned;
  }
  // Someone else owns it: ask that one to show its window.
  GVariant* done = g_dbus_connection_call_sync(connection, name.c_str(), kObjectPath, kInterface, "Reopen", nullptr,
                                               nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                               &error);
  BusClaim claim = BusClaim::handedOver;
  if (done) {
    g_variant_unref(done);
  } else {
    WL_LOG("single instance: the owner of %s did not answer (%s)", name.c_str(), error ? error->message : "?");
    g_clear_error(&error);
    claim = BusClaim::unreachable;
  }
  drop(owned);
  return claim;
}

void releaseBusName() {
  if (!gOwned) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(gOwned->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", gOwned->name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  drop(gOwned);
  gOwned = nullptr;
}

}  // namespace platform::desktop
