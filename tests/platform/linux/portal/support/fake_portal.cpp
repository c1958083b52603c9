#include "platform/linux/portal/support/fake_portal.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

namespace nupo::testing_support {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

// The interfaces as the portal documents them (only what the tests need).
constexpr const char* portalXml = R"xml(
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Clipboard">
    <method name="RequestClipboard">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    </method>
    <method name="SetSelection">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    </method>
    <method name="SelectionWrite">
      <arg type="o" name="session_handle" direction="in"/><arg type="u" name="serial" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
    <method name="SelectionWriteDone">
      <arg type="o" name="session_handle" direction="in"/><arg type="u" name="serial" direction="in"/>
      <arg type="b" name="success" direction="in"/>
    </method>
    <method name="SelectionRead">
      <arg type="o" name="session_handle" direction="in"/><arg type="s" name="mime_type" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
    <signal name="SelectionOwnerChanged">
      <arg type="o" name="session_handle"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="SelectionTransfer">
      <arg type="o" name="session_handle"/><arg type="s" name="mime_type"/><arg type="u" name="serial"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register">
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

std::string senderPart(std::string sender) {
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return sender;
}

std::optional<std::string> stringOption(GVariant* options, const char* key) {
    const gchar* value = nullptr;
    if (!g_variant_lookup(options, key, "&s", &value)) return std::nullopt;
    return std::string(value);
}

std::string readAll(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return bytes;
}

}  // namespace

PrivateBus::PrivateBus() {
    // A configuration of our own: no service folders, so nothing (a real portal above all)
    // is ever started on this bus by activation.
    char folder[] = "/tmp/nupo-portal-bus-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("no folder for dbus-daemon");
    folder_ = folder;
    const std::string config = folder_ + "/bus.conf";
    const std::string text = "<busconfig><type>session</type><listen>unix:dir=" + folder_ +
                             "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>";
    if (FILE* file = std::fopen(config.c_str(), "w")) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    const std::string configArgument = "--config-file=" + config;
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe for dbus-daemon");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        // Its complaints about fd limits in a container are no test's business.
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", "--nopidfile",
                 "--print-address=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The address is one line; the daemon writes it once it listens.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(out[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

PrivateBus::~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

FakePortal::FakePortal(const std::string& busAddress, Script script) : script_(script) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (!connection_) throw std::runtime_error("the fake portal could not reach its bus");
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    node_ = g_dbus_node_info_new_for_xml(portalXml, nullptr);
    loop_ = std::make_unique<glib::GLibLoopThread>(
        glib::GLibLoopThread::Hooks{[this] { registerObjects(); }, [this] { unregisterObjects(); }});
    loop_->waitForSetUp(std::chrono::seconds(5));
    if (!ownName()) throw std::runtime_error("the fake portal could not own its name");
}

FakePortal::~FakePortal() {
    for (auto& paster : pasters_) paster.join();
    loop_.reset();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
}

bool FakePortal::ownName() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", portalName, 4U), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        nullptr);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
}

void FakePortal::registerObjects() {
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar* interfaceName,
           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
            static_cast<FakePortal*>(self)->handleCall(sender, interfaceName, method, parameters, invocation);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName, const gchar* name,
           GError**, gpointer self) -> GVariant* {
            return static_cast<FakePortal*>(self)->property(interfaceName, name);
        },
        nullptr,
        {}};
    Script script;
    {
        std::lock_guard lock(mutex_);
        script = script_;
    }
    const auto add = [&](int index, bool wanted) {
        if (!wanted) return;
        objects_.push_back(g_dbus_connection_register_object(
            connection_, portalPath, node_->interfaces[index], &vtable, this, nullptr, nullptr));
    };
    add(0, script.remoteDesktop);
    add(1, script.clipboard);
    add(2, script.globalShortcuts);
    add(3, script.registry);
}

void FakePortal::unregisterObjects() {
    for (const guint id : objects_) g_dbus_connection_unregister_object(connection_, id);
    objects_.clear();
    std::lock_guard lock(mutex_);
    for (auto& [path, session] : sessions_) {
        if (session.object != 0) g_dbus_connection_unregister_object(connection_, session.object);
    }
    sessions_.clear();
}

void FakePortal::setScript(const Script& script) {
    std::lock_guard lock(mutex_);
    script_ = script;
}

void FakePortal::goAway() {
    std::promise<void> done;
    loop_->post([&] {
        unregisterObjects();
        {
            std::lock_guard lock(mutex_);
            selectionOwner_.clear();
            sessionTypes_.clear();
            shortcuts_.clear();
        }
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", portalName), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            nullptr);
        if (reply) g_variant_unref(reply);
        done.set_value();
    });
    done.get_future().wait();
}

void FakePortal::comeBack() {
    std::promise<void> done;
    loop_->post([&] {
        registerObjects();
        done.set_value();
    });
    done.get_future().wait();
    ownName();
}

GVariant* FakePortal::property(const gchar* interfaceName, const gchar* name) {
    std::lock_guard lock(mutex_);
    const std::string interface = interfaceName;
    if (interface == "org.freedesktop.portal.RemoteDesktop") {
        if (std::strcmp(name, "AvailableDeviceTypes") == 0)
            return g_variant_new_uint32(script_.availableDeviceTypes);
        return g_variant_new_uint32(script_.remoteDesktopVersion);
    }
    return g_variant_new_uint32(1);
}

void FakePortal::emitTo(const std::string& destination, const char* path, const char* interfaceName,
                        const char* member, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, destination.c_str(), path, interfaceName, member, parameters,
                                  nullptr);
}

void FakePortal::respond(GDBusMethodInvocation* invocation, const std::string& sender, GVariant* options,
                         std::uint32_t code, GVariant* results) {
    const std::string token = stringOption(options, "handle_token").value_or("t");
    const std::string path = "/org/freedesktop/portal/desktop/request/" + senderPart(sender) + "/" + token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    GVariant* signal = g_variant_ref_sink(g_variant_new("(u@a{sv})", code, results));
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = script_.responseDelay;
    }
    struct Emission {
        FakePortal* portal;
        std::string destination;
        std::string path;
        GVariant* signal;
    };
    auto* emission = new Emission{this, sender, path, signal};
    GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* e = static_cast<Emission*>(data);
            e->portal->emitTo(e->destination, e->path.c_str(), "org.freedesktop.portal.Request", "Response",
                              e->signal);
            return G_SOURCE_REMOVE;
        },
        emission,
        [](gpointer data) {
            auto* e = static_cast<Emission*>(data);
            g_variant_unref(e->signal);
            delete e;
        });
    g_source_attach(source, g_main_context_get_thread_default());
    g_source_unref(source);
}

std::string FakePortal::addSession(const std::string& sender, GVariant* options, const std::string& kind) {
    const std::string token = stringOption(options, "session_handle_token").value_or("s");
    const std::string path = "/org/freedesktop/portal/desktop/session/" + senderPart(sender) + "/" + token;
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
            auto* portal = static_cast<FakePortal*>(self);
            {
                std::lock_guard lock(portal->mutex_);
                portal->calls_.push_back("portal.Session.Close");
                if (const auto it = portal->sessions_.find(objectPath); it != portal->sessions_.end()) {
                    g_dbus_connection_unregister_object(portal->connection_, it->second.object);
                    portal->sessions_.erase(it);
                }
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    Session session;
    session.owner = sender;
    session.kind = kind;
    session.object = g_dbus_connection_register_object(connection_, path.c_str(), node_->interfaces[4],
                                                       &vtable, this, nullptr, nullptr);
    sessions_[path] = session;
    return path;
}

void FakePortal::handleCall(const gchar* sender, const gchar* interfaceName, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::string interface = interfaceName;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(interface.substr(std::strlen("org.freedesktop.")) + "." + method);
    }
    if (interface == "org.freedesktop.host.portal.Registry") {
        const gchar* appId = nullptr;
        g_variant_get(parameters, "(&sa{sv})", &appId, nullptr);
        std::lock_guard lock(mutex_);
        appIds_.emplace_back(appId);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (interface == "org.freedesktop.portal.RemoteDesktop") {
        remoteDesktopCall(sender, method, parameters, invocation);
    } else if (interface == "org.freedesktop.portal.Clipboard") {
        clipboardCall(sender, method, parameters, invocation);
    } else {
        shortcutsCall(sender, method, parameters, invocation);
    }
}

namespace {

GVariant* emptyResults() { return g_variant_new("a{sv}", nullptr); }

GVariant* ownerChanged(const std::string& session, const std::vector<std::string>& types,
                       bool sessionIsOwner) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& type : types) g_variant_builder_add(&list, "s", type.c_str());
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "mime_types", g_variant_builder_end(&list));
    g_variant_builder_add(&changed, "{sv}", "session_is_owner", g_variant_new_boolean(sessionIsOwner));
    return g_variant_new("(oa{sv})", session.c_str(), &changed);
}

}  // namespace

void FakePortal::remoteDesktopCall(const std::string& sender, const std::string& method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation) {
    std::unique_lock lock(mutex_);
    if (method == "CreateSession") {
        GVariant* options = g_variant_get_child_value(parameters, 0);
        const std::string path = addSession(sender, options, "remote");
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(path.c_str()));
        lock.unlock();
        respond(invocation, sender, options, 0, g_variant_builder_end(&results));
        g_variant_unref(options);
        return;
    }
    const gchar* handle = nullptr;
    GVariant* options = nullptr;
    if (method == "Start") {
        g_variant_get(parameters, "(&o&s@a{sv})", &handle, nullptr, &options);
    } else if (method == "SelectDevices") {
        g_variant_get(parameters, "(&o@a{sv})", &handle, &options);
    } else {
        g_variant_get(parameters, "(&o@a{sv}iu)", &handle, &options, nullptr, nullptr);
    }
    const auto session = sessions_.find(handle);
    if (session == sessions_.end() || session->second.owner != sender) {
        g_variant_unref(options);
        lock.unlock();
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotAllowed",
                                                   "no such session");
        return;
    }
    if (method == "SelectDevices") {
        const auto token = stringOption(options, "restore_token");
        guint32 persist = 0;
        tokensReceived_.push_back(token);
        persistModes_.push_back(g_variant_lookup(options, "persist_mode", "u", &persist)
                                    ? std::optional<std::uint32_t>(persist)
                                    : std::nullopt);
        // Single use: a token restores once, valid or not it is spent.
        if (token) {
            const auto valid = std::find(validTokens_.begin(), validTokens_.end(), *token);
            session->second.restored = valid != validTokens_.end();
            if (valid != validTokens_.end()) validTokens_.erase(valid);
        }
        lock.unlock();
        respond(invocation, sender, options, 0, emptyResults());
    } else if (method == "Start") {
        Session& started = session->second;
        std::uint32_t code = 0;
        if (!started.restored) {
            ++dialogs_;
            code = script_.consent;
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (code == 0) {
            started.started = true;
            started.clipboardEnabled = started.clipboardRequested;
            g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(script_.grantedDevices));
            g_variant_builder_add(&results, "{sv}", "clipboard_enabled",
                                  g_variant_new_boolean(started.clipboardEnabled));
            if (script_.persist) {
                const std::string token = "restore-" + std::to_string(tokensIssued_.size() + 1);
                tokensIssued_.push_back(token);
                validTokens_.push_back(token);
                g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(token.c_str()));
            }
        }
        lock.unlock();
        respond(invocation, sender, options, code, g_variant_builder_end(&results));
    } else {  // NotifyKeyboardKeysym
        gint32 keysym = 0;
        guint32 state = 0;
        g_variant_get(parameters, "(&oa{sv}iu)", nullptr, nullptr, &keysym, &state);
        if (!session->second.started || (script_.grantedDevices & 1) == 0) {
            lock.unlock();
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotAllowed",
                                                       "keyboard not granted");
        } else {
            keysyms_.push_back({static_cast<std::uint32_t>(keysym), state == 1});
            // The focused application pastes at V going down, from its own thread.
            if (keysym == 0x76 && state == 1) {
                pasters_.emplace_back([this] {
                    auto pasted = pasteFromSession("text/plain;charset=utf-8");
                    std::lock_guard guard(mutex_);
                    pastedAtKeyDown_.push_back(std::move(pasted));
                });
            }
            lock.unlock();
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }
    g_variant_unref(options);
}

void FakePortal::clipboardCall(const std::string& sender, const std::string& method, GVariant* parameters,
                               GDBusMethodInvocation* invocation) {
    std::unique_lock lock(mutex_);
    const gchar* handle = nullptr;
    g_variant_get_child(parameters, 0, "&o", &handle);
    const auto session = sessions_.find(handle);
    if (session == sessions_.end() || session->second.owner != sender) {
        lock.unlock();
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotAllowed",
                                                   "no such session");
        return;
    }
    if (method == "RequestClipboard") {
        if (session->second.started) {
            lock.unlock();
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                       "the session has started");
            return;
        }
        session->second.clipboardRequested = true;
        lock.unlock();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (!session->second.clipboardEnabled) {
        lock.unlock();
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotAllowed",
                                                   "clipboard not enabled");
        return;
    }
    if (method == "SetSelection") {
        GVariant* options = g_variant_get_child_value(parameters, 1);
        const gchar** types = nullptr;
        sessionTypes_.clear();
        if (g_variant_lookup(options, "mime_types", "^a&s", &types)) {
            for (const gchar** type = types; *type; ++type) sessionTypes_.emplace_back(*type);
            g_free(types);
        }
        g_variant_unref(options);
        selectionOwner_ = handle;
        ++setSelectionCalls_;
        const std::string owner = session->second.owner;
        GVariant* changed = ownerChanged(handle, sessionTypes_, true);
        lock.unlock();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // As the desktop does: every holder change is announced, ours included.
        emitTo(owner, portalPath, "org.freedesktop.portal.Clipboard", "SelectionOwnerChanged", changed);
        return;
    }
    if (method == "SelectionRead") {
        const gchar* type = nullptr;
        g_variant_get(parameters, "(&o&s)", nullptr, &type);
        std::optional<std::string> bytes;
        if (selectionOwner_.empty()) {
            for (const auto& [offered, data] : desktopSelection_) {
                if (offered == type) bytes = data;
            }
        }
        lock.unlock();
        if (!bytes) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                       "no such type");
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                       "no pipe");
            return;
        }
        GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[0], 1);  // takes the read end
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
        g_object_unref(list);
        // Written from another thread, as a real holder writes from its own process.
        std::thread([fd = fds[1], data = std::move(*bytes)] {
            std::size_t offset = 0;
            while (offset < data.size()) {
                const ssize_t n = ::write(fd, data.data() + offset, data.size() - offset);
                if (n <= 0 && errno != EINTR) break;
                if (n > 0) offset += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }).detach();
        return;
    }
    guint32 serial = 0;
    g_variant_get_child(parameters, 1, "u", &serial);
    const auto transfer = transfers_.find(serial);
    if (transfer == transfers_.end()) {
        lock.unlock();
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                   "no transfer");
        return;
    }
    auto state = transfer->second;
    if (method == "SelectionWriteDone") {
        gboolean success = FALSE;
        g_variant_get_child(parameters, 2, "b", &success);
        state->success = success != FALSE;
        state->done = true;
        lock.unlock();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // SelectionWrite: the session gets the write end, we read the other.
    lock.unlock();
    int fds[2];
    if (::pipe(fds) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                   "no pipe");
        return;
    }
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
    g_object_unref(list);
    std::thread([this, fd = fds[0], state] {
        std::string bytes = readAll(fd);
        ::close(fd);
        std::lock_guard guard(mutex_);
        state->bytes = std::move(bytes);
        state->read = true;
    }).detach();
}

void FakePortal::shortcutsCall(const std::string& sender, const std::string& method, GVariant* parameters,
                               GDBusMethodInvocation* invocation) {
    std::unique_lock lock(mutex_);
    if (method == "CreateSession") {
        GVariant* options = g_variant_get_child_value(parameters, 0);
        const std::string path = addSession(sender, options, "shortcuts");
        shortcutOwners_[path] = sender;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        // As documented: a string, though it names an object.
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(path.c_str()));
        lock.unlock();
        respond(invocation, sender, options, 0, g_variant_builder_end(&results));
        g_variant_unref(options);
        return;
    }
    // BindShortcuts
    const gchar* handle = nullptr;
    GVariantIter* list = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &handle, &list, nullptr, &options);
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    GVariantBuilder bound;
    g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
    shortcuts_.clear();
    while (g_variant_iter_next(list, "(&s@a{sv})", &id, &properties)) {
        Shortcut shortcut{id, stringOption(properties, "description").value_or(""),
                          stringOption(properties, "preferred_trigger").value_or("")};
        GVariantBuilder described;
        g_variant_builder_init(&described, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&described, "{sv}", "description",
                              g_variant_new_string(shortcut.description.c_str()));
        g_variant_builder_add(&described, "{sv}", "trigger_description",
                              g_variant_new_string(("Press " + shortcut.preferredTrigger).c_str()));
        g_variant_builder_add(&bound, "(s@a{sv})", id, g_variant_builder_end(&described));
        shortcuts_.push_back(std::move(shortcut));
        g_variant_unref(properties);
    }
    g_variant_iter_free(list);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    const std::uint32_t code = script_.consent;
    lock.unlock();
    respond(invocation, sender, options, code, g_variant_builder_end(&results));
    g_variant_unref(options);
}

std::vector<std::string> FakePortal::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakePortal::KeysymCall> FakePortal::keysyms() const {
    std::lock_guard lock(mutex_);
    return keysyms_;
}

void FakePortal::clearKeysyms() {
    std::lock_guard lock(mutex_);
    keysyms_.clear();
}

std::vector<std::optional<std::string>> FakePortal::restoreTokensReceived() const {
    std::lock_guard lock(mutex_);
    return tokensReceived_;
}

std::vector<std::optional<std::uint32_t>> FakePortal::persistModesReceived() const {
    std::lock_guard lock(mutex_);
    return persistModes_;
}

int FakePortal::dialogsShown() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

std::vector<std::string> FakePortal::tokensIssued() const {
    std::lock_guard lock(mutex_);
    return tokensIssued_;
}

std::vector<std::string> FakePortal::registeredAppIds() const {
    std::lock_guard lock(mutex_);
    return appIds_;
}

std::vector<std::string> FakePortal::openSessions(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& [path, session] : sessions_) {
        if (session.kind == kind) paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> FakePortal::remoteDesktopSessions() const { return openSessions("remote"); }

void FakePortal::closeSessionFromDesktop(const std::string& handle) {
    std::promise<void> done;
    loop_->post([&] {
        std::string owner;
        {
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(handle);
            if (it != sessions_.end()) {
                owner = it->second.owner;
                g_dbus_connection_unregister_object(connection_, it->second.object);
                sessions_.erase(it);
            }
        }
        if (!owner.empty()) {
            emitTo(owner, handle.c_str(), "org.freedesktop.portal.Session", "Closed",
                   g_variant_new("(a{sv})", nullptr));
        }
        done.set_value();
    });
    done.get_future().wait();
}

void FakePortal::setDesktopSelection(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::promise<void> done;
    loop_->post([&] {
        std::vector<std::pair<std::string, std::string>> targets;  // owner, path
        {
            std::lock_guard lock(mutex_);
            desktopSelection_ = entries;
            selectionOwner_.clear();
            sessionTypes_.clear();
            for (const auto& [path, session] : sessions_) {
                if (session.clipboardEnabled) targets.emplace_back(session.owner, path);
            }
        }
        std::vector<std::string> types;
        for (const auto& entry : entries) types.push_back(entry.first);
        for (const auto& [owner, path] : targets) {
            emitTo(owner, portalPath, "org.freedesktop.portal.Clipboard", "SelectionOwnerChanged",
                   ownerChanged(path, types, false));
        }
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        done.set_value();
    });
    done.get_future().wait();
}

std::optional<std::string> FakePortal::pasteFromSession(const std::string& type) {
    std::string owner;
    std::string path;
    std::uint32_t serial = 0;
    auto transfer = std::make_shared<Transfer>();
    {
        std::lock_guard lock(mutex_);
        if (selectionOwner_.empty()) return std::nullopt;
        const auto it = sessions_.find(selectionOwner_);
        if (it == sessions_.end()) return std::nullopt;
        owner = it->second.owner;
        path = selectionOwner_;
        serial = nextSerial_++;
        transfers_[serial] = transfer;
    }
    loop_->post([this, owner, path, type, serial] {
        emitTo(owner, portalPath, "org.freedesktop.portal.Clipboard", "SelectionTransfer",
               g_variant_new("(osu)", path.c_str(), type.c_str(), serial));
    });
    const bool finished = eventually([&] {
        std::lock_guard lock(mutex_);
        return transfer->done && (transfer->read || !transfer->success);
    });
    std::lock_guard lock(mutex_);
    transfers_.erase(serial);
    if (!finished || !transfer->success) return std::nullopt;
    return transfer->bytes;
}

std::vector<std::string> FakePortal::sessionSelectionTypes() const {
    std::lock_guard lock(mutex_);
    return sessionTypes_;
}

bool FakePortal::sessionOwnsSelection() const {
    std::lock_guard lock(mutex_);
    return !selectionOwner_.empty();
}

int FakePortal::setSelectionCalls() const {
    std::lock_guard lock(mutex_);
    return setSelectionCalls_;
}

std::vector<std::optional<std::string>> FakePortal::pastedAtKeyDown() const {
    std::lock_guard lock(mutex_);
    return pastedAtKeyDown_;
}

std::vector<FakePortal::Shortcut> FakePortal::boundShortcuts() const {
    std::lock_guard lock(mutex_);
    return shortcuts_;
}

std::vector<std::string> FakePortal::shortcutSessions() const { return openSessions("shortcuts"); }

void FakePortal::activate(const std::string& shortcutId, std::uint64_t timestamp) {
    emitShortcutSignal("Activated", shortcutId, timestamp);
}

void FakePortal::activateOn(const std::string& sessionHandle, const std::string& shortcutId,
                            std::uint64_t timestamp) {
    emitShortcutSignal("Activated", shortcutId, timestamp, sessionHandle);
}

void FakePortal::deactivateOn(const std::string& sessionHandle, const std::string& shortcutId,
                              std::uint64_t timestamp) {
    emitShortcutSignal("Deactivated", shortcutId, timestamp, sessionHandle);
}

void FakePortal::deactivate(const std::string& shortcutId, std::uint64_t timestamp) {
    emitShortcutSignal("Deactivated", shortcutId, timestamp);
}

void FakePortal::emitShortcutSignal(const char* member, const std::string& shortcutId,
                                    std::uint64_t timestamp, const std::string& sessionHandle) {
    loop_->post([this, member, shortcutId, timestamp, sessionHandle] {
        std::lock_guard lock(mutex_);
        const auto emit = [&](const std::string& owner, const std::string& path) {
            emitTo(owner, portalPath, "org.freedesktop.portal.GlobalShortcuts", member,
                   g_variant_new("(ost@a{sv})", path.c_str(), shortcutId.c_str(),
                                 static_cast<guint64>(timestamp), g_variant_new("a{sv}", nullptr)));
        };
        if (!sessionHandle.empty()) {
            if (const auto owner = shortcutOwners_.find(sessionHandle); owner != shortcutOwners_.end())
                emit(owner->second, sessionHandle);
            return;
        }
        for (const auto& [path, session] : sessions_) {
            if (session.kind == "shortcuts") emit(session.owner, path);
        }
    });
}

}  // namespace nupo::testing_support
