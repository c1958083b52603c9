#include "platform/linux/portal/remote_desktop_session.h"

#include <glib.h>

#include <system_error>

#include "core/io/atomic_file.h"
#include "platform/linux/portal/portal_variants.h"

namespace nupo::portal {

namespace {

constexpr std::uint32_t keyboardDevice = 1;
constexpr std::uint32_t persistUntilRevoked = 2;
constexpr auto propertyTimeout = std::chrono::seconds(2);
constexpr auto keyTimeout = std::chrono::milliseconds(500);
// A token is a short identifier; anything long is not one of the portal's.
constexpr std::size_t maxTokenBytes = 4096;

}  // namespace

std::optional<std::string> RestoreTokenFile::load() const {
    if (path_.empty()) return std::nullopt;
    try {
        std::string token = io::readFile(path_, maxTokenBytes);
        while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
        if (token.empty() || !g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr) ||
            token.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        return token;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool RestoreTokenFile::save(const std::string& token) const {
    if (path_.empty()) return false;
    try {
        io::createDirectories(path_.parent_path());
        io::AtomicWriteOptions options;
        options.newFileMode = 0600;
        // The token grants control of the keyboard: never left readable by others.
        options.keepExistingPermissions = false;
        io::writeFileAtomically(path_, token + "\n", options);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RestoreTokenFile::forget() const {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

PortalRemoteDesktopSession::PortalRemoteDesktopSession(std::shared_ptr<PortalBus> bus,
                                                       RemoteDesktopOptions options)
    : bus_(std::move(bus)), options_(std::move(options)), tokenFile_(options_.restoreTokenFile) {
    bus_->runSync([this] {
        presence_ = bus_->addPresenceListener([this](bool present) {
            if (!present) {
                if (state() == RemoteDesktopState::active || state() == RemoteDesktopState::starting)
                    end(RemoteDesktopState::unavailable, portalGoneReason, false);
                return;
            }
            // Back after going away, or seen for the first time: (re)start, with the token.
            if (wanted_ && (waitingForPortal_ || state() == RemoteDesktopState::unavailable)) begin();
        });
    });
}

PortalRemoteDesktopSession::~PortalRemoteDesktopSession() {
    bus_->runSync([this] {
        liveness_.end();
        bus_->removePresenceListener(presence_);
        wanted_ = false;
        const std::string handle = pendingHandle_;
        unsubscribeSession();
        ++generation_;
        // Waited for: the desktop's indicator of a session goes with us.
        bus_->closeSession(handle, true);
    });
}

void PortalRemoteDesktopSession::setClipboardEvents(ClipboardEvents events) {
    bus_->runSync([&] { clipboardEvents_ = std::move(events); });
}

void PortalRemoteDesktopSession::start() {
    {
        // Seen as starting at once, so that nobody reads the previous outcome as the answer.
        std::lock_guard lock(mutex_);
        if (state_ == RemoteDesktopState::active) return;
        state_ = RemoteDesktopState::starting;
        reason_.clear();
    }
    bus_->post([this] {
        wanted_ = true;
        if (!inFlight_ && state() != RemoteDesktopState::active) begin();
    });
}

RemoteDesktopState PortalRemoteDesktopSession::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string PortalRemoteDesktopSession::reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

std::string PortalRemoteDesktopSession::sessionHandle() const {
    std::lock_guard lock(mutex_);
    return state_ == RemoteDesktopState::active ? handle_ : std::string();
}

bool PortalRemoteDesktopSession::clipboardEnabled() const {
    std::lock_guard lock(mutex_);
    return state_ == RemoteDesktopState::active && clipboardEnabled_;
}

std::string PortalRemoteDesktopSession::notice() const {
    std::lock_guard lock(mutex_);
    return state_ == RemoteDesktopState::active && !remembered_ ? notRememberedNotice : "";
}

void PortalRemoteDesktopSession::begin() {
    const std::uint64_t generation = ++generation_;
    waitingForPortal_ = false;
    inFlight_ = true;
    if (clipboardEvents_.reset) clipboardEvents_.reset();
    {
        std::lock_guard lock(mutex_);
        state_ = RemoteDesktopState::starting;
        reason_.clear();
        handle_.clear();
        clipboardEnabled_ = false;
    }
    if (!bus_->isKnown()) {
        waitingForPortal_ = true;  // the presence listener begins once the bus has told
        return;
    }
    if (!bus_->isPresent()) {
        end(RemoteDesktopState::unavailable, portalGoneReason, false);
        return;
    }
    const auto version =
        readUnsignedProperty(bus_->connection(), remoteDesktopInterface, "version", propertyTimeout);
    if (!version) {
        end(RemoteDesktopState::unavailable, bus_->isPresent() ? noRemoteDesktopReason : portalGoneReason,
            false);
        return;
    }
    version_ = *version;
    const auto devices = readUnsignedProperty(bus_->connection(), remoteDesktopInterface,
                                              "AvailableDeviceTypes", propertyTimeout);
    if (devices && (*devices & keyboardDevice) == 0) {
        end(RemoteDesktopState::unavailable, noKeyboardReason, false);
        return;
    }
    const std::string sessionToken = bus_->newToken();
    pendingHandle_ = portalObjectPath("session", bus_->connection().uniqueName(), sessionToken);
    subscribeSession();
    bus_->createSession(remoteDesktopInterface, sessionToken,
                        [self = liveness_.ref(), generation](PortalResponse response) {
                            if (auto* me = self.get(); me && me->current(generation))
                                me->created(std::move(response));
                        });
}

void PortalRemoteDesktopSession::created(PortalResponse response) {
    if (response.outcome != PortalResponse::Outcome::success) {
        end(response.outcome == PortalResponse::Outcome::cancelled ? RemoteDesktopState::refused
                                                                   : RemoteDesktopState::unavailable,
            response.outcome == PortalResponse::Outcome::cancelled ? refusedReason : failureReason(), false);
        return;
    }
    if (auto handle = lookupObjectPathOrString(response.results.get(), "session_handle");
        handle && *handle != pendingHandle_) {
        // The portal named the session otherwise: follow its name.
        unsubscribeSession();
        pendingHandle_ = *handle;
        subscribeSession();
    }
    const bool clipboardOffered =
        options_.requestClipboard &&
        readUnsignedProperty(bus_->connection(), clipboardInterface, "version", propertyTimeout).has_value();
    if (!clipboardOffered) {
        selectDevices();
        return;
    }
    const std::uint64_t generation = generation_;
    bus_->call(clipboardInterface, "RequestClipboard",
               g_variant_new("(oa{sv})", pendingHandle_.c_str(), nullptr),
               [self = liveness_.ref(), generation](GVariantPtr, std::string) {
                   // Without the clipboard the keys still work: go on either way.
                   if (auto* me = self.get(); me && me->current(generation)) me->selectDevices();
               });
}

void PortalRemoteDesktopSession::selectDevices() {
    const std::uint64_t generation = generation_;
    const auto token = version_ >= 2 ? tokenFile_.load() : std::nullopt;
    const std::string handle = pendingHandle_;
    bus_->request(
        remoteDesktopInterface, "SelectDevices",
        [&](const std::string& handleToken) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token",
                                  g_variant_new_string(handleToken.c_str()));
            g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(keyboardDevice));
            // Persisting and restoring came with version 2.
            if (version_ >= 2) {
                g_variant_builder_add(&options, "{sv}", "persist_mode",
                                      g_variant_new_uint32(persistUntilRevoked));
                if (token)
                    g_variant_builder_add(&options, "{sv}", "restore_token",
                                          g_variant_new_string(token->c_str()));
            }
            return g_variant_new("(oa{sv})", handle.c_str(), &options);
        },
        [self = liveness_.ref(), generation](PortalResponse response) {
            if (auto* me = self.get(); me && me->current(generation)) me->selected(std::move(response));
        });
}

void PortalRemoteDesktopSession::selected(PortalResponse response) {
    if (response.outcome != PortalResponse::Outcome::success) {
        const bool refused = response.outcome == PortalResponse::Outcome::cancelled;
        end(refused ? RemoteDesktopState::refused : RemoteDesktopState::unavailable,
            refused ? refusedReason : failureReason(), true);
        return;
    }
    const std::uint64_t generation = generation_;
    const std::string handle = pendingHandle_;
    bus_->request(
        remoteDesktopInterface, "Start",
        [&](const std::string& handleToken) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token",
                                  g_variant_new_string(handleToken.c_str()));
            return g_variant_new("(osa{sv})", handle.c_str(), "", &options);
        },
        [self = liveness_.ref(), generation](PortalResponse response) {
            if (auto* me = self.get(); me && me->current(generation)) me->started(std::move(response));
        });
}

void PortalRemoteDesktopSession::started(PortalResponse response) {
    if (response.outcome != PortalResponse::Outcome::success) {
        // Both a "no" in the dialog and a dialog the desktop dismissed leave us without keys.
        const bool failed = response.outcome == PortalResponse::Outcome::failed;
        end(failed ? RemoteDesktopState::unavailable : RemoteDesktopState::refused,
            failed ? failureReason() : refusedReason, true);
        return;
    }
    GVariant* results = response.results.get();
    const auto devices = lookupUnsigned(results, "devices");
    if (devices && (*devices & keyboardDevice) == 0) {
        end(RemoteDesktopState::refused, keyboardNotGrantedReason, true);
        return;
    }
    // The token handed in is spent now; keep the new one, or none.
    bool remembered = false;
    if (const auto token = lookupString(results, "restore_token"); token && !token->empty()) {
        remembered = tokenFile_.save(*token);
    } else if (version_ >= 2) {
        tokenFile_.forget();
    }
    inFlight_ = false;
    std::lock_guard lock(mutex_);
    state_ = RemoteDesktopState::active;
    reason_.clear();
    handle_ = pendingHandle_;
    clipboardEnabled_ = lookupBoolean(results, "clipboard_enabled").value_or(false);
    remembered_ = remembered;
}

const char* PortalRemoteDesktopSession::failureReason() const {
    return bus_->isPresent() ? failedReason : portalGoneReason;
}

void PortalRemoteDesktopSession::end(RemoteDesktopState state, std::string reason, bool closeSession) {
    ++generation_;
    inFlight_ = false;
    const std::string handle = pendingHandle_;
    unsubscribeSession();
    if (closeSession) bus_->closeSession(handle, false);
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        reason_ = std::move(reason);
        handle_.clear();
        clipboardEnabled_ = false;
    }
    if (clipboardEvents_.reset) clipboardEvents_.reset();
}

void PortalRemoteDesktopSession::subscribeSession() {
    GDBusConnection* connection = bus_->connection().get();
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection, desktopBusName, sessionInterface, "Closed", pendingHandle_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer self) {
            auto* session = static_cast<PortalRemoteDesktopSession*>(self);
            session->end(RemoteDesktopState::closed, closedReason, false);
        },
        this, nullptr));
    // Clipboard signals name the session in their first argument, an object path, which
    // GDBus's arg0 matching does not look at before GLib 2.76: compared here instead.
    const auto clipboardSignal = [&](const char* member, GDBusSignalCallback callback) {
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection, desktopBusName, clipboardInterface, member, desktopObjectPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr));
    };
    clipboardSignal("SelectionOwnerChanged", [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar*, GVariant* parameters, gpointer self) {
        auto* session = static_cast<PortalRemoteDesktopSession*>(self);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sv})")) ||
            !session->clipboardEvents_.ownerChanged)
            return;
        GVariant* options = g_variant_get_child_value(parameters, 1);
        const auto types = lookupStrings(options, "mime_types");
        const bool owner = lookupBoolean(options, "session_is_owner").value_or(false);
        g_variant_unref(options);
        session->clipboardEvents_.ownerChanged(types, owner);
    });
    clipboardSignal("SelectionTransfer", [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar*, GVariant* parameters, gpointer self) {
        auto* session = static_cast<PortalRemoteDesktopSession*>(self);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osu)")) || !session->clipboardEvents_.transfer)
            return;
        const gchar* mime = nullptr;
        guint32 serial = 0;
        g_variant_get(parameters, "(&o&su)", nullptr, &mime, &serial);
        session->clipboardEvents_.transfer(mime, serial);
    });
}

bool PortalRemoteDesktopSession::isOurs(GVariant* parameters) const {
    const gchar* handle = nullptr;
    g_variant_get_child(parameters, 0, "&o", &handle);
    return handle && pendingHandle_ == handle;
}

void PortalRemoteDesktopSession::unsubscribeSession() {
    for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_->connection().get(), id);
    subscriptions_.clear();
    pendingHandle_.clear();
}

bool PortalRemoteDesktopSession::notifyKeysym(std::uint32_t keysym, bool pressed) {
    const std::string handle = sessionHandle();
    if (handle.empty()) return false;
    const auto result = bus_->connection().call(
        desktopBusName, desktopObjectPath, remoteDesktopInterface, "NotifyKeyboardKeysym",
        g_variant_new("(oa{sv}iu)", handle.c_str(), nullptr, static_cast<gint32>(keysym), pressed ? 1U : 0U),
        G_VARIANT_TYPE("()"), keyTimeout);
    return static_cast<bool>(result);
}

}  // namespace nupo::portal
