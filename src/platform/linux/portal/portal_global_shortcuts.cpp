#include "platform/linux/portal/portal_global_shortcuts.h"

#include <algorithm>
#include <cctype>

#include "platform/linux/portal/portal_variants.h"

namespace nupo::portal {

namespace {

constexpr auto propertyTimeout = std::chrono::seconds(2);

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view keysymNameOf(TriggerKey key) {
    switch (key) {
        case TriggerKey::rightCommand: return "Super_R";
        case TriggerKey::rightOption: return "Alt_R";
        case TriggerKey::functionKey: return "Control_R";
    }
    return "Super_R";
}

}  // namespace

ModifierOnlyShortcuts modifierOnlyShortcutsOn(std::string_view currentDesktop) noexcept {
    while (!currentDesktop.empty()) {
        const auto colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        if (sameIgnoringCase(name, "KDE")) return ModifierOnlyShortcuts::releaseOnly;
        if (sameIgnoringCase(name, "GNOME") || sameIgnoringCase(name, "GNOME-Classic"))
            return ModifierOnlyShortcuts::unsupported;
        if (colon == std::string_view::npos) break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return ModifierOnlyShortcuts::pressAndRelease;
}

PreferredTriggers preferredTriggers(TriggerKey key, ModifierOnlyShortcuts desktop) {
    if (desktop == ModifierOnlyShortcuts::pressAndRelease) {
        const std::string name(keysymNameOf(key));
        return {name, "SHIFT+" + name};
    }
    // Space under two modifiers: free on the common desktops, and held as comfortably as one key.
    return {"CTRL+ALT+space", "CTRL+ALT+SHIFT+space"};
}

PortalGlobalShortcuts::PortalGlobalShortcuts(std::shared_ptr<PortalBus> bus, GlobalShortcutsOptions options,
                                             Handler handler)
    : bus_(std::move(bus)),
      options_(std::move(options)),
      handler_(std::move(handler)),
      desktop_(modifierOnlyShortcutsOn(options_.currentDesktop)) {
    requested_ = preferredTriggers(options_.triggerKey, desktop_);
    modifierOnlyRequested_ = desktop_ == ModifierOnlyShortcuts::pressAndRelease;
    if (!modifierOnlyRequested_) notice_ = modifierOnlyNotice;
    bus_->runSync([this] {
        presence_ = bus_->addPresenceListener([this](bool present) {
            if (!present) {
                if (state() == State::active || state() == State::starting)
                    end(State::unavailable, portalNotRespondingReason);
                return;
            }
            if (wanted_ && !inFlight_ && state() != State::active && state() != State::refused) begin();
        });
    });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    bus_->runSync([this] {
        liveness_.end();
        bus_->removePresenceListener(presence_);
        wanted_ = false;
        const std::string handle = handle_;
        unsubscribe();
        ++generation_;
        // Waited for: the desktop's indicator of a session goes with us.
        bus_->closeSession(handle, true);
    });
}

PortalGlobalShortcuts::State PortalGlobalShortcuts::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string PortalGlobalShortcuts::reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

std::string PortalGlobalShortcuts::notice() const {
    std::lock_guard lock(mutex_);
    return notice_;
}

PreferredTriggers PortalGlobalShortcuts::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

std::vector<PortalGlobalShortcuts::BoundShortcut> PortalGlobalShortcuts::boundShortcuts() const {
    std::lock_guard lock(mutex_);
    return shortcuts_;
}

void PortalGlobalShortcuts::setState(State state, std::string reason) {
    std::lock_guard lock(mutex_);
    state_ = state;
    reason_ = std::move(reason);
}

void PortalGlobalShortcuts::start() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::active) return;
        state_ = State::starting;
        reason_.clear();
    }
    bus_->post([this] {
        wanted_ = true;
        if (!inFlight_ && state() != State::active) begin();
    });
}

void PortalGlobalShortcuts::setTriggerKey(TriggerKey key) {
    bus_->post([this, wanted = preferredTriggers(key, desktop_)] {
        {
            std::lock_guard lock(mutex_);
            if (wanted.trigger == requested_.trigger && wanted.english == requested_.english) return;
            requested_ = wanted;
        }
        // Not started yet: start() binds the new keys.
        if (!wanted_) return;
        const std::string old = handle_;
        // Its Activated and Deactivated are not ours from here on: a held shortcut goes up now.
        end(State::starting, {});
        bus_->closeSession(old, false);
        begin();
    });
}

void PortalGlobalShortcuts::begin() {
    const std::uint64_t generation = ++generation_;
    inFlight_ = true;
    setState(State::starting, {});
    if (!bus_->isKnown()) {
        inFlight_ = false;  // begun again once the bus has told
        return;
    }
    if (!bus_->isPresent()) {
        end(State::unavailable, portalNotRespondingReason);
        return;
    }
    if (!readUnsignedProperty(bus_->connection(), globalShortcutsInterface, "version", propertyTimeout)) {
        end(State::unavailable, bus_->isPresent() ? unavailableReason : portalNotRespondingReason);
        return;
    }
    const std::string sessionToken = bus_->newToken();
    handle_ = portalObjectPath("session", bus_->connection().uniqueName(), sessionToken);
    GDBusConnection* connection = bus_->connection().get();
    const auto onSignal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                             GVariant* parameters, gpointer self) {
        static_cast<PortalGlobalShortcuts*>(self)->signal(member, parameters);
    };
    for (const char* member : {"Activated", "Deactivated", "ShortcutsChanged"}) {
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection, desktopBusName, globalShortcutsInterface, member, desktopObjectPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr));
    }
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection, desktopBusName, sessionInterface, "Closed", handle_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer self) {
            static_cast<PortalGlobalShortcuts*>(self)->end(State::unavailable, closedReason);
        },
        this, nullptr));
    bus_->createSession(
        globalShortcutsInterface, sessionToken,
        [self = liveness_.ref(), bus = bus_.get(), generation, handle = handle_](PortalResponse response) {
            if (PortalGlobalShortcuts* me = self.get(); me && generation == me->generation_) {
                me->created(std::move(response));
                return;
            }
            // Made after another trigger key had replaced it, or after we went: not left open.
            if (response.outcome == PortalResponse::Outcome::success)
                bus->closeSession(
                    lookupObjectPathOrString(response.results.get(), "session_handle").value_or(handle),
                    false);
        });
}

void PortalGlobalShortcuts::created(PortalResponse response) {
    if (response.outcome != PortalResponse::Outcome::success) {
        end(response.outcome == PortalResponse::Outcome::cancelled ? State::refused : State::unavailable,
            response.outcome == PortalResponse::Outcome::cancelled ? refusedReason : failureReason());
        return;
    }
    // Documented as a string, though it names an object.
    if (auto handle = lookupObjectPathOrString(response.results.get(), "session_handle");
        handle && *handle != handle_) {
        // Signals are matched on the handle in signal(); only Closed needs following.
        handle_ = *handle;
    }
    const std::uint64_t generation = generation_;
    const std::string handle = handle_;
    bus_->request(
        globalShortcutsInterface, "BindShortcuts",
        [&](const std::string& handleToken) {
            GVariantBuilder shortcuts;
            g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
            const auto add = [&](const char* id, const char* description, const std::string& trigger) {
                GVariantBuilder properties;
                g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description));
                g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                                      g_variant_new_string(trigger.c_str()));
                g_variant_builder_add(&shortcuts, "(sa{sv})", id, &properties);
            };
            add(triggerId, "押している間、音声入力します", requested_.trigger);
            add(englishId, "押している間、英語で音声入力します", requested_.english);
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token",
                                  g_variant_new_string(handleToken.c_str()));
            return g_variant_new("(oa(sa{sv})sa{sv})", handle.c_str(), &shortcuts, "", &options);
        },
        [self = liveness_.ref(), generation](PortalResponse response) {
            if (PortalGlobalShortcuts* me = self.get(); me && generation == me->generation_)
                me->bound(std::move(response));
        });
}

namespace {

std::vector<PortalGlobalShortcuts::BoundShortcut> describedShortcuts(GVariant* list) {
    std::vector<PortalGlobalShortcuts::BoundShortcut> shortcuts;
    if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})"))) return shortcuts;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        shortcuts.push_back({id, lookupString(properties, "trigger_description").value_or("")});
        g_variant_unref(properties);
    }
    return shortcuts;
}

}  // namespace

void PortalGlobalShortcuts::bound(PortalResponse response) {
    if (response.outcome != PortalResponse::Outcome::success) {
        const bool failed = response.outcome == PortalResponse::Outcome::failed;
        // Nothing is bound in it: not left open beside the next attempt's.
        const std::string handle = handle_;
        end(failed ? State::unavailable : State::refused, failed ? failureReason() : refusedReason);
        bus_->closeSession(handle, false);
        return;
    }
    GVariantPtr list(response.results ? g_variant_lookup_value(response.results.get(), "shortcuts",
                                                               G_VARIANT_TYPE("a(sa{sv})"))
                                      : nullptr);
    auto shortcuts = describedShortcuts(list.get());
    inFlight_ = false;
    std::lock_guard lock(mutex_);
    shortcuts_ = std::move(shortcuts);
    // None bound: the person declined them all in the desktop's dialog.
    state_ = shortcuts_.empty() ? State::refused : State::active;
    reason_ = shortcuts_.empty() ? refusedReason : "";
}

void PortalGlobalShortcuts::signal(const gchar* member, GVariant* parameters) {
    const gchar* session = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(parameters) < 2)
        return;
    g_variant_get_child(parameters, 0, "&o", &session);
    if (handle_ != session) return;
    const std::string name = member;
    if (name == "ShortcutsChanged") {
        GVariantPtr list(g_variant_get_child_value(parameters, 1));
        auto shortcuts = describedShortcuts(list.get());
        std::lock_guard lock(mutex_);
        shortcuts_ = std::move(shortcuts);
        return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* id = nullptr;
    guint64 timestamp = 0;
    g_variant_get(parameters, "(&o&sta{sv})", nullptr, &id, &timestamp, nullptr);
    const std::string shortcut = id;
    if (shortcut != triggerId && shortcut != englishId) return;
    if (name == "Activated") {
        if (std::find(down_.begin(), down_.end(), shortcut) != down_.end()) return;
        down_.push_back(shortcut);
        lastActivation_ = timestamp;
        if (handler_)
            handler_(TriggerCommand::press,
                     shortcut == englishId ? DictationMode::english : DictationMode::normal);
        return;
    }
    const auto held = std::find(down_.begin(), down_.end(), shortcut);
    if (held == down_.end()) return;
    down_.erase(held);
    if (timestamp == lastActivation_ && modifierOnlyRequested_) {
        // Down and up at one instant: this desktop reports the keys only once let go.
        std::lock_guard lock(mutex_);
        notice_ = releaseOnlyNotice;
    }
    if (handler_) handler_(TriggerCommand::release, DictationMode::normal);
}

const char* PortalGlobalShortcuts::failureReason() const {
    return bus_->isPresent() ? failedReason : portalNotRespondingReason;
}

void PortalGlobalShortcuts::end(State state, std::string reason) {
    ++generation_;
    inFlight_ = false;
    unsubscribe();
    // A shortcut held when the session goes would leave the recording running.
    if (!down_.empty() && handler_) handler_(TriggerCommand::release, DictationMode::normal);
    down_.clear();
    std::lock_guard lock(mutex_);
    state_ = state;
    reason_ = std::move(reason);
    shortcuts_.clear();
}

void PortalGlobalShortcuts::unsubscribe() {
    for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_->connection().get(), id);
    subscriptions_.clear();
    handle_.clear();
}

}  // namespace nupo::portal
