#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "platform/keyring.h"

namespace vlm {
namespace {

const SecretSchema* ProxySchema() {
    static const SecretSchema schema = {"org.vellumor.UploadManager.ProxyPassword",
                                        SECRET_SCHEMA_NONE,
                                        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// GLib ends the whole process with SIGTERM once its shared connection to the session bus closes
// (the session ended, the bus went away while a look-up waited): a keyring gone must cost the
// password only. The connection is kept, so that the library's calls find it so set; a new one
// made after a close is set anew.
void KeepProcessWhenTheBusCloses() {
    static std::mutex mutex;
    static GDBusConnection* kept = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const std::lock_guard<std::mutex> hold(mutex);
    if (kept) g_object_unref(kept);
    kept = bus;
}

// Whether a session bus is there to reach a keyring on. Without one the library would try to
// start a bus of its own, which is not ours to do.
bool SessionBusPresent() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    return runtime && ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0;
}

// The library's reason, freed.
std::string TakeReason(GError* error, const char* fallback) {
    std::string reason = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return reason;
}

}  // namespace

std::optional<std::string> KeyringPassword(const ProxyServer& proxy) {
    if (!SessionBusPresent()) return std::nullopt;
    KeepProcessWhenTheBusCloses();
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(
        ProxySchema(), nullptr, &error, "host", proxy.host.c_str(), "port",
        static_cast<int>(proxy.port), "user", proxy.user.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return std::nullopt;
    std::string password = found;
    secret_password_free(found);
    return password;
}

std::optional<std::string> KeepInKeyring(const ProxyServer& proxy, const std::string& password) {
    if (!SessionBusPresent()) return "there is no desktop session to keep it in";
    KeepProcessWhenTheBusCloses();
    GError* error = nullptr;
    const int port = static_cast<int>(proxy.port);
    const bool done = password.empty()
                          ? (secret_password_clear_sync(ProxySchema(), nullptr, &error, "host",
                                                        proxy.host.c_str(), "port", port, "user",
                                                        proxy.user.c_str(), nullptr),
                             error == nullptr)
                          : secret_password_store_sync(
                                ProxySchema(), SECRET_COLLECTION_DEFAULT,
                                KeyringLabel(proxy).c_str(),
                                password.c_str(), nullptr, &error, "host", proxy.host.c_str(),
                                "port", port, "user", proxy.user.c_str(), nullptr);
    if (done) return std::nullopt;
    return TakeReason(error, "the keyring refused it");
}

}  // namespace vlm
