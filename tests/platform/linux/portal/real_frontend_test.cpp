// The real xdg-desktop-portal (where installed) in front of a scripted backend: our requests
// and sessions as the genuine frontend sees them, from its own conventions rather than ours.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/model/key_vocabulary.h"
#include "platform/linux/portal/portal_key_synthesizer.h"
#include "platform/linux/portal/support/portal_fixture.h"

namespace nupo::portal {
namespace {

using testing_support::eventually;

constexpr const char* frontend = "/usr/libexec/xdg-desktop-portal";
constexpr const char* permissionStore = "/usr/libexec/xdg-permission-store";
constexpr const char* backendName = "org.freedesktop.impl.portal.desktop.nupotest";

constexpr const char* backendXml = R"xml(
<node>
  <interface name="org.freedesktop.impl.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// A child process, ended with the object on every exit path.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
}

class Backend {
public:
    explicit Backend(const std::string& address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        node_ = g_dbus_node_info_new_for_xml(backendXml, nullptr);
        loop_ = std::make_unique<glib::GLibLoopThread>(glib::GLibLoopThread::Hooks{[this] { serve(); }, {}});
        loop_->waitForSetUp(std::chrono::seconds(5));
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", backendName, 4U), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ~Backend() {
        loop_.reset();
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_node_info_unref(node_);
    }

    std::vector<std::pair<int, unsigned>> keysyms() {
        std::lock_guard lock(mutex_);
        return keysyms_;
    }
    int restored() {
        std::lock_guard lock(mutex_);
        return restored_;
    }

private:
    void serve() {
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                static_cast<Backend*>(self)->handle(connection, method, parameters, invocation);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
               gpointer) -> GVariant* {
                return g_variant_new_uint32(std::string(name) == "version" ? 2 : 3);
            },
            nullptr,
            {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
    }

    void handle(GDBusConnection* connection, const std::string& method, GVariant* parameters,
                GDBusMethodInvocation* invocation) {
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (method == "CreateSession") {
            const gchar* session = nullptr;
            g_variant_get_child(parameters, 1, "&o", &session);
            static const GDBusInterfaceVTable closing{
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                   GDBusMethodInvocation* call,
                   gpointer) { g_dbus_method_invocation_return_value(call, nullptr); },
                nullptr,
                nullptr,
                {}};
            g_dbus_connection_register_object(connection, session, node_->interfaces[1], &closing, this,
                                              nullptr, nullptr);
            g_variant_builder_add(&results, "{sv}", "session", g_variant_new_string(session));
        } else if (method == "SelectDevices") {
            GVariant* options = g_variant_get_child_value(parameters, 3);
            if (GVariant* data = g_variant_lookup_value(options, "restore_data", G_VARIANT_TYPE("(suv)"))) {
                std::lock_guard lock(mutex_);
                ++restored_;
                g_variant_unref(data);
            }
            g_variant_unref(options);
        } else if (method == "Start") {
            g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(1));
            g_variant_builder_add(&results, "{sv}", "persist_mode", g_variant_new_uint32(2));
            g_variant_builder_add(&results, "{sv}", "restore_data",
                                  g_variant_new("(suv)", "nupotest", 1U, g_variant_new_string("granted")));
        } else if (method == "NotifyKeyboardKeysym") {
            gint32 keysym = 0;
            guint32 state = 0;
            g_variant_get(parameters, "(&oa{sv}iu)", nullptr, nullptr, &keysym, &state);
            std::lock_guard lock(mutex_);
            keysyms_.emplace_back(keysym, state);
            g_variant_builder_clear(&results);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", 0U, &results));
    }

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::unique_ptr<glib::GLibLoopThread> loop_;
    std::mutex mutex_;
    std::vector<std::pair<int, unsigned>> keysyms_;
    int restored_ = 0;
};

TEST(RealPortalFrontendTest, TheGenuineFrontendStartsOurSessionAndTakesTheChord) {
    if (::access(frontend, X_OK) != 0 || ::access(permissionStore, X_OK) != 0)
        GTEST_SKIP() << "xdg-desktop-portal is not installed";
    testing_support::PrivateBus bus;
    testing_support::TemporaryFolder folder;
    const auto portals = folder.path() / "portals";
    std::filesystem::create_directories(portals);
    if (FILE* file = std::fopen((portals / "nupotest.portal").c_str(), "w")) {
        std::fprintf(
            file,
            "[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=nupotest\n",
            backendName);
        std::fclose(file);
    }
    const std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                               "XDG_DESKTOP_PORTAL_DIR=" + portals.string(),
                                               "XDG_CURRENT_DESKTOP=nupotest",
                                               "HOME=" + folder.path().string(),
                                               "XDG_DATA_HOME=" + (folder.path() / "data").string(),
                                               "XDG_RUNTIME_DIR=" + folder.path().string()};
    const Child store({permissionStore, "--replace"}, environment);
    Backend backend(bus.address());
    const Child frontendProcess({frontend, "--replace"}, environment);

    const auto tokenFile = folder.path() / "token";
    {
        auto connection = DBusConnection::atAddress(bus.address());
        ASSERT_TRUE(eventually([&] {
            return connection->nameHasOwner(desktopBusName, std::chrono::seconds(1)).owned.value_or(false);
        }));
        auto portalBus = std::make_shared<PortalBus>(connection);
        auto session =
            std::make_shared<PortalRemoteDesktopSession>(portalBus, RemoteDesktopOptions{tokenFile, true});
        session->start();
        EXPECT_TRUE(eventually([&] { return session->state() != RemoteDesktopState::starting; },
                               std::chrono::milliseconds(10000)));
        EXPECT_EQ(session->state(), RemoteDesktopState::active) << session->reason();
        PortalKeySynthesizer keys(session);
        auto source = keys.makePrivateEventSource();
        ASSERT_NE(source, nullptr);
        auto down = source->makeKeyboardEvent(key_code::v, true);
        auto up = source->makeKeyboardEvent(key_code::v, false);
        down->setFlags(modifier_flag::control);
        up->setFlags(modifier_flag::control);
        EXPECT_TRUE(keys.post(*down));
        EXPECT_TRUE(keys.post(*up));
        EXPECT_EQ(backend.keysyms(),
                  (std::vector<std::pair<int, unsigned>>{{0xffe3, 1}, {0x76, 1}, {0x76, 0}, {0xffe3, 0}}));
    }
    // Whether a token comes back is the frontend's to decide (1.16 keeps none for programs
    // outside a sandbox; the host registry of later ones gives them an id to keep it under):
    // either it restores the next time, or nothing stale is handed in.
    const bool tokenGiven = std::filesystem::exists(tokenFile);
    {
        auto connection = DBusConnection::atAddress(bus.address());
        auto portalBus = std::make_shared<PortalBus>(connection);
        auto session =
            std::make_shared<PortalRemoteDesktopSession>(portalBus, RemoteDesktopOptions{tokenFile, true});
        session->start();
        EXPECT_TRUE(eventually([&] { return session->state() != RemoteDesktopState::starting; },
                               std::chrono::milliseconds(10000)));
        EXPECT_EQ(session->state(), RemoteDesktopState::active) << session->reason();
        EXPECT_EQ(backend.restored(), tokenGiven ? 1 : 0);
    }
}

}  // namespace
}  // namespace nupo::portal
