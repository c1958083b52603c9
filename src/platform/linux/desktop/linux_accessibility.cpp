#include "platform/linux/desktop/linux_accessibility.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "platform/linux/desktop/atspi_roles.h"
#include "platform/linux/sway/sway_ipc_client.h"

namespace nupo {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An application that let a call time out is not asked again for this long: the captures
// around one paste then cost one timeout, not one per attribute.
constexpr auto hungApplicationPause = 2s;
// How often to look for the accessibility bus again when it was not there.
constexpr auto atspiRetryInterval = 2s;

// libatspi is one per process: set up once, on a main context of its own, and kept.
class AtspiRuntime {
public:
    static AtspiRuntime& instance() {
        static AtspiRuntime runtime;
        return runtime;
    }

    // Main thread. True once libatspi is connected to the accessibility bus.
    bool ensure() {
        if (ready_) return true;
        const auto now = Clock::now();
        if (lastAttempt_ && now - *lastAttempt_ < atspiRetryInterval) return false;
        lastAttempt_ = now;
        // atspi_init() cannot be repeated after a failure, so the bus is looked for first.
        if (!atspi_get_a11y_bus()) return false;
        const int result = atspi_init();
        if (result != 0 && result != 1) return false;
        // libatspi subscribes to every application's state, children and property changes to
        // keep a cache we never use (we ask afresh each time); unread between our calls, they
        // would pile up in the connection for as long as the program runs.
        if (::DBusConnection* bus = atspi_get_a11y_bus()) {
            for (const char* member : {"ChildrenChanged", "PropertyChange", "StateChanged"}) {
                const std::string rule = std::string("type='signal',interface='") +
                                         ATSPI_DBUS_INTERFACE_EVENT_OBJECT + "',member='" + member + "'";
                dbus_bus_remove_match(bus, rule.c_str(), nullptr);
            }
            for (const char* member : {"AddAccessible", "RemoveAccessible"}) {
                const std::string rule = std::string("type='signal',interface='") +
                                         ATSPI_DBUS_INTERFACE_CACHE + "',member='" + member + "'";
                dbus_bus_remove_match(bus, rule.c_str(), nullptr);
            }
        }
        context_ = g_main_context_new();
        atspi_set_main_context(context_);
        ready_ = true;
        return true;
    }

    // Signals queued for libatspi (its own cache bookkeeping) are handled here, between our
    // calls, rather than piling up.
    void dispatchPending() {
        if (!context_) return;
        for (int i = 0; i < 256 && g_main_context_iteration(context_, FALSE); ++i) {
        }
    }

private:
    AtspiRuntime() = default;
    bool ready_ = false;
    std::optional<Clock::time_point> lastAttempt_;
    GMainContext* context_ = nullptr;
};

class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error_) g_error_free(error_);
    }
    GError** out() {
        if (error_) g_error_free(error_);
        error_ = nullptr;
        return &error_;
    }
    bool failed() const noexcept { return error_ != nullptr; }

private:
    GError* error_ = nullptr;
};

// An owned AtspiAccessible reference.
struct AccessibleDeleter {
    void operator()(AtspiAccessible* accessible) const noexcept {
        if (accessible) g_object_unref(accessible);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, AccessibleDeleter>;

const char* busNameOf(AtspiAccessible* accessible) {
    AtspiApplication* app = accessible->parent.app;
    return app && app->bus_name ? app->bus_name : nullptr;
}

const char* pathOf(AtspiAccessible* accessible) {
    return accessible->parent.path ? accessible->parent.path : "";
}

bool sameAccessible(AtspiAccessible* a, AtspiAccessible* b) {
    if (a == b) return true;
    const char* busA = busNameOf(a);
    const char* busB = busNameOf(b);
    return busA && busB && g_strcmp0(busA, busB) == 0 && g_strcmp0(pathOf(a), pathOf(b)) == 0;
}

class AtspiElement final : public AccessibleElement {
public:
    // Takes a reference of its own.
    AtspiElement(AtspiAccessible* accessible, bool isApplication)
        : accessible_(static_cast<AtspiAccessible*>(g_object_ref(accessible))),
          isApplication_(isApplication) {
        if (const char* bus = busNameOf(accessible)) busName_ = bus;
        path_ = pathOf(accessible);
        const std::size_t a = std::hash<std::string>{}(busName_);
        const std::size_t b = std::hash<std::string>{}(path_);
        hash_ = a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;
    ~AtspiElement() override { g_object_unref(accessible_); }

    AtspiAccessible* accessible() const noexcept { return accessible_; }
    bool isApplication() const noexcept { return isApplication_; }
    const std::string& busName() const noexcept { return busName_; }

    std::size_t identityHash() const override { return hash_; }
    bool isSameElement(const AccessibleElement& other) const override {
        const auto* element = dynamic_cast<const AtspiElement*>(&other);
        return element && !busName_.empty() && element->busName_ == busName_ && element->path_ == path_;
    }

private:
    AtspiAccessible* accessible_;
    bool isApplication_;
    std::string busName_;
    std::string path_;
    std::size_t hash_ = 0;
};

}  // namespace

// One walk over an application's accessibles, with its time and size limits. A call that
// fails after waiting most of the call timeout means the application hangs: the walk stops
// and the application is left alone for a while.
struct LinuxAccessibility::Search {
    Clock::time_point deadline;
    std::chrono::milliseconds callTimeout;
    int nodesLeft;
    std::map<std::string, Clock::time_point>* hungUntil;
    bool failed = false;

    bool spent() const { return failed || nodesLeft <= 0 || Clock::now() >= deadline; }

    void noteFailure(AtspiAccessible* accessible, Clock::time_point started) {
        if (Clock::now() - started < callTimeout * 9 / 10) return;  // gone, not hung
        failed = true;
        if (const char* bus = busNameOf(accessible)) (*hungUntil)[bus] = Clock::now() + hungApplicationPause;
    }

    std::optional<AtspiStateBits> states(AtspiAccessible* accessible) {
        const auto started = Clock::now();
        AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
        if (!set) return std::nullopt;
        const auto bits = static_cast<AtspiStateBits>(set->states);
        g_object_unref(set);
        // libatspi answers a failed call with a set holding DEFUNCT alone.
        if (hasAtspiState(bits, ATSPI_STATE_DEFUNCT)) {
            noteFailure(accessible, started);
            return std::nullopt;
        }
        return bits;
    }

    std::optional<AtspiRole> role(AtspiAccessible* accessible) {
        const auto started = Clock::now();
        ErrorSlot error;
        const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
        if (error.failed() || role == ATSPI_ROLE_INVALID) {
            noteFailure(accessible, started);
            return std::nullopt;
        }
        return role;
    }

    // -1 when the question fails.
    int childCount(AtspiAccessible* accessible) {
        const auto started = Clock::now();
        ErrorSlot error;
        const int count = atspi_accessible_get_child_count(accessible, error.out());
        // libatspi does not always fill the error in (a timeout leaves it empty).
        if (count < 0) noteFailure(accessible, started);
        return count;
    }

    std::vector<AccessiblePtr> children(AtspiAccessible* accessible) {
        std::vector<AccessiblePtr> result;
        const int count = childCount(accessible);
        if (count <= 0) return result;
        result.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count && !spent(); ++i) {
            const auto started = Clock::now();
            ErrorSlot error;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, error.out());
            if (!child) {
                noteFailure(accessible, started);
                continue;
            }
            result.emplace_back(child);
        }
        return result;
    }
};

FrontmostWindowSource frontmostWindowSourceForSession() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!set("WAYLAND_DISPLAY")) return FrontmostWindowSource::x11;
    return set("SWAYSOCK") ? FrontmostWindowSource::sway : FrontmostWindowSource::atspi;
}

namespace {

std::shared_ptr<x11::X11Connection> displayFor(const LinuxAccessibilityOptions& options) {
    // On Wayland a $DISPLAY is XWayland's, which knows nothing of the Wayland windows.
    if (options.frontmostSource != FrontmostWindowSource::x11) return nullptr;
    if (options.x11Connection) return options.x11Connection;
    return x11::X11Connection::open(options.displayName ? options.displayName : "");
}

}  // namespace

LinuxAccessibility::LinuxAccessibility(std::shared_ptr<DBusConnection> sessionBus,
                                       LinuxAccessibilityOptions options)
    : sessionBus_(std::move(sessionBus)), options_(std::move(options)), x11_(displayFor(options_)) {
    if (options_.frontmostSource == FrontmostWindowSource::sway) {
        sway_ = std::make_unique<sway::SwayIpcClient>(
            options_.swaySocket.empty() ? sway::socketPathFromEnvironment() : options_.swaySocket,
            options_.callTimeout);
    }
    // Without a session bus libdbus would launch one of its own to find the accessibility bus.
    if (sessionBus_) atspiAvailable_ = AtspiRuntime::instance().ensure();
}

LinuxAccessibility::~LinuxAccessibility() = default;

void LinuxAccessibility::prepareCall() {
    if (!atspiAvailable_ && sessionBus_) atspiAvailable_ = AtspiRuntime::instance().ensure();
    if (!atspiAvailable_) return;
    AtspiRuntime::instance().dispatchPending();
    // No grace period for young applications: a test window that hangs at once must cost the
    // same short wait as any other.
    atspi_set_timeout(static_cast<gint>(options_.callTimeout.count()), -1);
}

bool LinuxAccessibility::isProcessTrusted() {
    if (!sessionBus_) return false;
    const auto result =
        sessionBus_->getProperty("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled",
                                 trusted_.timeout(options_.busTimeout, options_.busTimeoutOnceKnown));
    std::optional<bool> enabled;
    if (result && g_variant_is_of_type(result.value.get(), G_VARIANT_TYPE_BOOLEAN)) {
        enabled = g_variant_get_boolean(result.value.get()) != FALSE;
    }
    return trusted_.take(enabled, result.timedOut, false);
}

std::optional<X11WindowInfo> LinuxAccessibility::activeWindow() { return x11_.activeWindow(); }

std::optional<FrontWindow> LinuxAccessibility::frontWindow() {
    switch (options_.frontmostSource) {
        case FrontmostWindowSource::x11: {
            auto window = x11_.activeWindow();
            if (!window) return std::nullopt;
            return FrontWindow{window->window, window->pid, std::move(window->windowClass),
                               std::move(window->title), false};
        }
        case FrontmostWindowSource::sway: {
            auto window = sway_->focusedWindow();
            if (window) {
                return FrontWindow{static_cast<std::uint64_t>(window->id), window->pid,
                                   std::move(window->appId), std::move(window->title), window->isXWayland()};
            }
            if (sway_->reachable()) return std::nullopt;
            // sway is gone or hangs: the accessibility bus still knows its applications.
            return activeFrameOnBus();
        }
        case FrontmostWindowSource::atspi: return activeFrameOnBus();
    }
    return std::nullopt;
}

bool LinuxAccessibility::isFocusedWindowXWayland() {
    if (options_.frontmostSource != FrontmostWindowSource::sway) return false;
    const auto window = sway_->focusedWindow();
    return window && window->isXWayland();
}

std::optional<FrontmostApplication> LinuxAccessibility::frontmostApplication() {
    auto window = frontWindow();
    if (!window) return std::nullopt;
    return FrontmostApplication{window->pid, std::move(window->windowClass)};
}

std::optional<std::int32_t> LinuxAccessibility::pidOfApplication(AtspiAccessible* application) {
    const char* bus = busNameOf(application);
    if (!bus) return std::nullopt;
    if (auto known = pidOfBusName_.find(bus); known != pidOfBusName_.end()) return known->second;
    // Asked of the bus itself, not of the application.
    ErrorSlot error;
    const guint answer = atspi_accessible_get_process_id(application, error.out());
    if (error.failed()) return std::nullopt;
    return static_cast<std::int32_t>(answer);
}

std::optional<FrontWindow> LinuxAccessibility::activeFrameOnBus() {
    prepareCall();
    if (!atspiAvailable_) return std::nullopt;
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    Search search = newSearch();
    for (AccessiblePtr& application : search.children(desktop.get())) {
        const char* bus = busNameOf(application.get());
        if (!bus || isPaused(bus)) continue;
        // A hung application costs this search no more than its own calls.
        search.failed = false;
        AccessiblePtr active{activeWindowOf(application.get(), search)};
        if (!active) {
            if (search.spent() && !search.failed) break;
            continue;
        }
        const auto pid = pidOfApplication(application.get());
        if (!pid) return std::nullopt;
        pidOfBusName_[bus] = *pid;
        FrontWindow window;
        window.pid = *pid;
        ErrorSlot error;
        if (gchar* name = atspi_accessible_get_name(application.get(), error.out())) {
            window.windowClass = name;
            g_free(name);
        }
        if (gchar* title = atspi_accessible_get_name(active.get(), error.out())) {
            window.title = title;
            g_free(title);
        }
        return window;
    }
    return std::nullopt;
}

LinuxAccessibility::Search LinuxAccessibility::newSearch() {
    return Search{Clock::now() + options_.searchBudget, options_.callTimeout, options_.searchNodeLimit,
                  &hungUntil_};
}

bool LinuxAccessibility::isPaused(const std::string& busName) {
    const auto hung = hungUntil_.find(busName);
    if (hung == hungUntil_.end()) return false;
    if (Clock::now() < hung->second) return true;
    hungUntil_.erase(hung);
    return false;
}

AccessibleElementRef LinuxAccessibility::makeElement(AtspiAccessible* accessible, bool isApplication) {
    return std::make_shared<AtspiElement>(accessible, isApplication);
}

namespace {

// A program that is not on the accessibility bus (xterm, urxvt, st, foot, many SDL, Java and
// Electron programs) is described by its window: the window is both its focused window and its
// focused element, identified by the X window or sway's container id, with the window's title
// and nothing else. Without this the focus could never be confirmed there, and nothing would
// ever be pasted into a terminal.
class FrontWindowElement final : public AccessibleElement {
public:
    explicit FrontWindowElement(FrontWindow info) : info_(std::move(info)) {}
    std::size_t identityHash() const override { return std::hash<std::uint64_t>{}(info_.id); }
    bool isSameElement(const AccessibleElement& other) const override {
        const auto* window = dynamic_cast<const FrontWindowElement*>(&other);
        return window != nullptr && window->info_.id == info_.id;
    }
    const FrontWindow& info() const noexcept { return info_; }

private:
    FrontWindow info_;
};

}  // namespace

AccessibleElementRef LinuxAccessibility::windowElementFor(std::int32_t pid) {
    // The accessibility bus names no windows, and walking it again would tell nothing new.
    if (options_.frontmostSource == FrontmostWindowSource::atspi) return nullptr;
    auto front = frontWindow();
    if (!front || front->pid != pid || front->id == 0) return nullptr;
    return std::make_shared<FrontWindowElement>(std::move(*front));
}

AccessibleElementRef LinuxAccessibility::applicationElement(std::int32_t pid) {
    // Our own windows would have to answer on the thread that is waiting for the answer.
    if (pid < 0 || pid == ::getpid()) return nullptr;
    // A window whose process nobody can tell has no place on the accessibility bus we could
    // find; the window itself stands for it.
    if (pid == 0) return windowElementFor(0);
    prepareCall();
    if (!atspiAvailable_) return windowElementFor(pid);
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop) return windowElementFor(pid);

    Search search = newSearch();
    std::map<std::string, std::int32_t> seen;
    std::vector<AccessiblePtr> candidates;
    for (AccessiblePtr& application : search.children(desktop.get())) {
        const auto applicationPid = pidOfApplication(application.get());
        if (!applicationPid) continue;
        seen[busNameOf(application.get())] = *applicationPid;
        if (*applicationPid == pid) candidates.push_back(std::move(application));
    }
    // Connections that left the bus are forgotten.
    pidOfBusName_ = std::move(seen);
    if (candidates.empty()) return search.failed ? nullptr : windowElementFor(pid);
    AtspiAccessible* found = candidates.front().get();
    // A process may register more than one root (two toolkits); the one with windows wins.
    if (candidates.size() > 1) {
        for (const AccessiblePtr& candidate : candidates) {
            if (search.childCount(candidate.get()) > 0) {
                found = candidate.get();
                break;
            }
        }
    }
    return makeElement(found, true);
}

AtspiAccessible* LinuxAccessibility::activeWindowOf(AtspiAccessible* application, Search& search) {
    for (AccessiblePtr& window : search.children(application)) {
        if (search.failed) return nullptr;
        const auto states = search.states(window.get());
        if (states && hasAtspiState(*states, ATSPI_STATE_ACTIVE)) return window.release();
    }
    return nullptr;
}

AtspiAccessible* LinuxAccessibility::focusedDescendant(AtspiAccessible* root, Search& search) {
    std::vector<AccessiblePtr> stack;
    stack.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(root)));
    bool rootFocused = false;
    while (!stack.empty() && !search.spent()) {
        AccessiblePtr node = std::move(stack.back());
        stack.pop_back();
        --search.nodesLeft;
        const auto states = search.states(node.get());
        if (!states) continue;
        const bool isRoot = node.get() == root;
        if (hasAtspiState(*states, ATSPI_STATE_FOCUSED)) {
            if (!isRoot) return node.release();
            rootFocused = true;
        }
        // Lists and tables with many rows say so; the focus is then on the container itself.
        if (hasAtspiState(*states, ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        if (!isRoot && !hasAtspiState(*states, ATSPI_STATE_SHOWING) &&
            !hasAtspiState(*states, ATSPI_STATE_VISIBLE)) {
            continue;
        }
        auto children = search.children(node.get());
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
    // A toplevel that is itself the focused widget, with no frame above it (a program whose only
    // window is a bare line edit): once nothing under it has turned out to hold the focus, it is
    // the focused element. Never on a walk cut short, where a focused descendant may be unseen.
    if (rootFocused && stack.empty() && !search.failed) {
        return static_cast<AtspiAccessible*>(g_object_ref(root));
    }
    return nullptr;
}

std::optional<AccessibilityValue> LinuxAccessibility::focusedWindowOf(AtspiAccessible* application) {
    Search search = newSearch();
    if (AccessiblePtr active{activeWindowOf(application, search)}) {
        return AccessibilityValue{makeElement(active.get(), false)};
    }
    if (search.failed) return std::nullopt;
    // No window says it is active (some toolkits never do): the one holding the focus.
    for (AccessiblePtr& window : search.children(application)) {
        AccessiblePtr focused{focusedDescendant(window.get(), search)};
        if (focused) return AccessibilityValue{makeElement(window.get(), false)};
        if (search.spent()) break;
    }
    if (search.failed) return std::nullopt;
    return AccessibilityValue{ax_value::Null{}};
}

std::optional<AccessibilityValue> LinuxAccessibility::focusedElementOf(AtspiAccessible* root,
                                                                       bool isApplication) {
    Search search = newSearch();
    if (!isApplication) {
        AccessiblePtr focused{focusedDescendant(root, search)};
        if (focused) return AccessibilityValue{makeElement(focused.get(), false)};
        if (search.failed) return std::nullopt;
        return AccessibilityValue{ax_value::Null{}};
    }
    // The active window first; the others only when it holds no focus.
    AccessiblePtr active{activeWindowOf(root, search)};
    if (active) {
        AccessiblePtr focused{focusedDescendant(active.get(), search)};
        if (focused) return AccessibilityValue{makeElement(focused.get(), false)};
    }
    if (search.failed) return std::nullopt;
    for (AccessiblePtr& window : search.children(root)) {
        if (active && sameAccessible(window.get(), active.get())) continue;
        AccessiblePtr focused{focusedDescendant(window.get(), search)};
        if (focused) return AccessibilityValue{makeElement(focused.get(), false)};
        if (search.spent()) break;
    }
    if (search.failed) return std::nullopt;
    return AccessibilityValue{ax_value::Null{}};
}

std::optional<AccessibilityValue> LinuxAccessibility::attributeValue(const AccessibleElement& element,
                                                                     std::string_view attribute) {
    if (const auto* window = dynamic_cast<const FrontWindowElement*>(&element)) {
        if (attribute == "AXFocusedWindow" || attribute == "AXFocusedUIElement") {
            return AccessibilityValue{
                AccessibleElementRef(std::make_shared<FrontWindowElement>(window->info()))};
        }
        if (attribute == "AXTitle") return AccessibilityValue{window->info().title};
        return std::nullopt;
    }
    const auto* atspi = dynamic_cast<const AtspiElement*>(&element);
    if (!atspi) return std::nullopt;
    prepareCall();
    if (!atspiAvailable_) return std::nullopt;
    if (isPaused(atspi->busName())) return std::nullopt;
    AtspiAccessible* accessible = atspi->accessible();

    if (attribute == "AXFocusedWindow") {
        if (!atspi->isApplication()) return std::nullopt;
        return focusedWindowOf(accessible);
    }
    if (attribute == "AXFocusedUIElement") return focusedElementOf(accessible, atspi->isApplication());

    Search search = newSearch();
    if (attribute == "AXTitle") {
        ErrorSlot error;
        const auto started = Clock::now();
        gchar* name = atspi_accessible_get_name(accessible, error.out());
        if (!name || error.failed()) {
            g_free(name);
            search.noteFailure(accessible, started);
            return std::nullopt;
        }
        std::string title = name;
        g_free(name);
        return AccessibilityValue{std::move(title)};
    }
    if (attribute == "AXIdentifier") {
        ErrorSlot error;
        const auto started = Clock::now();
        gchar* id = atspi_accessible_get_accessible_id(accessible, error.out());
        if (!id || error.failed()) {
            // Older toolkits have no such property; that answers at once.
            g_free(id);
            search.noteFailure(accessible, started);
            return std::nullopt;
        }
        std::string identifier = id;
        g_free(id);
        if (identifier.empty()) return std::nullopt;
        return AccessibilityValue{std::move(identifier)};
    }
    if (attribute == "AXRole" || attribute == "AXSubrole" || attribute == "AXEditable" ||
        attribute == "AXEnabled") {
        const auto states = search.states(accessible);
        if (!states) return std::nullopt;
        if (attribute == "AXEnabled") return AccessibilityValue{atspiStatesEnabled(*states)};
        const auto role = search.role(accessible);
        if (!role) return std::nullopt;
        const AxRoleDescription description = describeAtspiElement(*role, *states);
        if (attribute == "AXRole") return AccessibilityValue{std::string(description.role)};
        if (attribute == "AXSubrole") {
            if (!description.subrole) return std::nullopt;
            return AccessibilityValue{std::string(*description.subrole)};
        }
        if (!description.editable) return std::nullopt;
        return AccessibilityValue{*description.editable};
    }
    return std::nullopt;
}

std::optional<bool> LinuxAccessibility::isAttributeSettable(const AccessibleElement& element,
                                                            std::string_view attribute) {
    const auto* atspi = dynamic_cast<const AtspiElement*>(&element);
    if (!atspi) return std::nullopt;
    prepareCall();
    if (!atspiAvailable_) return std::nullopt;
    if (isPaused(atspi->busName())) return std::nullopt;
    if (attribute != "AXValue" && attribute != "AXSelectedText") return false;
    Search search = newSearch();
    const auto states = search.states(atspi->accessible());
    if (!states) return std::nullopt;
    if (!atspiStatesEditable(*states)) return false;
    // libatspi asks for the interface list once per accessible and keeps it.
    AtspiEditableText* editableText = atspi_accessible_get_editable_text_iface(atspi->accessible());
    if (!editableText) return false;
    g_object_unref(editableText);
    return true;
}

}  // namespace nupo
