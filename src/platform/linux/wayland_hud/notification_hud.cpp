#include "platform/linux/wayland_hud/notification_hud.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>
#include <chrono>
#include <utility>

#include "app/hud/floating_hud_controller.h"
#include "app/hud/hud_view_model.h"
#include "core/model/overloaded.h"

namespace nupo {

namespace hud_notification {
namespace {

Message split(const std::string& text, Duration expiry) {
    const std::size_t end = text.find('\n');
    if (end == std::string::npos) return {text, {}, expiry};
    return {text.substr(0, end), text.substr(end + 1), expiry};
}

}  // namespace

std::optional<Message> messageFor(const AppPhase& phase) {
    return std::visit(Overloaded{
                          [](const phase::Done& done) -> std::optional<Message> {
                              return split(done.message, FloatingHUDController::doneHideDelay);
                          },
                          [](const phase::Error& error) -> std::optional<Message> {
                              return split(error.message, FloatingHUDController::errorHideDelay);
                          },
                          [](const auto&) -> std::optional<Message> { return std::nullopt; },
                      },
                      phase);
}

std::string escapedBody(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace hud_notification

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeoutMs = 5000;

QDBusMessage notificationCall(const char* method) {
    return QDBusMessage::createMethodCall(service, path, interface, QString::fromLatin1(method));
}

}  // namespace

// What is on the server. The answers come on the event loop; a call still out when the panel
// goes ends with it (its watcher is a child of `calls`).
struct NotificationHudPanel::State {
    explicit State(QDBusConnection connection) : bus(std::move(connection)) {}

    void askCapabilities() {
        auto* watcher = new QDBusPendingCallWatcher(
            bus.asyncCall(notificationCall("GetCapabilities"), callTimeoutMs), &calls);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<QStringList> reply = *call;
            call->deleteLater();
            if (reply.isValid()) markup = reply.value().contains(QStringLiteral("body-markup"));
        });
    }

    void show(const hud_notification::Message& message) {
        if (waiting) {
            next = message;
            return;
        }
        send(message);
    }

    void close() {
        if (waiting) {
            next = std::optional<hud_notification::Message>();
            return;
        }
        if (id == 0) return;
        QDBusMessage call = notificationCall("CloseNotification");
        call << id;
        bus.asyncCall(call, callTimeoutMs);
        id = 0;
    }

    // A panel that goes while its message is being answered closes that message once its id is
    // known: the answer is waited for here (the call's own timeout at most).
    void finish() {
        close();
        if (notifying) notifying->waitForFinished();
    }

    void send(const hud_notification::Message& message) {
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(hud_notification::desktopEntry));
        // Normal: a critical one would stay until dismissed on most desktops.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
        const std::string body = markup ? hud_notification::escapedBody(message.body) : message.body;
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(message.expiry).count();
        QDBusMessage call = notificationCall("Notify");
        call << QString::fromLatin1(hud_notification::appName) << id
             << QString::fromLatin1(hud_notification::appIcon) << QString::fromStdString(message.summary)
             << QString::fromStdString(body) << QStringList() << hints << static_cast<qint32>(milliseconds);
        waiting = true;
        notifying = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), &calls);
        QObject::connect(
            notifying, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* pending) {
                const QDBusPendingReply<uint> reply = *pending;
                pending->deleteLater();
                answered(reply.isValid() ? std::optional<std::uint32_t>(reply.value()) : std::nullopt);
            });
    }

    void answered(std::optional<std::uint32_t> newId) {
        waiting = false;
        notifying = nullptr;
        // Without an answer the one shown before, if any, is still the one to replace.
        if (newId) id = *newId;
        if (!next) return;
        const std::optional<hud_notification::Message> queued = std::move(*next);
        next.reset();
        if (queued) {
            send(*queued);
        } else {
            close();
        }
    }

    QDBusConnection bus;
    std::uint32_t id = 0;
    // A Notify is out and its id not back: what comes meanwhile waits, the latest only (a
    // message, or nullopt to close).
    bool waiting = false;
    std::optional<std::optional<hud_notification::Message>> next;
    // Until the server says otherwise: every common one reads markup in the body.
    bool markup = true;
    QDBusPendingCallWatcher* notifying = nullptr;
    // The parent of the calls' watchers.
    QObject calls;
};

// ---- NotificationHudPanelHost ---------------------------------------------------------------

NotificationHudPanelHost::NotificationHudPanelHost(QDBusConnection bus) : bus_(std::move(bus)) {}

NotificationHudPanelHost::~NotificationHudPanelHost() = default;

bool NotificationHudPanelHost::available() const { return unavailableReason().empty(); }

std::string NotificationHudPanelHost::unavailableReason() const {
    if (!bus_.isConnected()) return "no session bus";
    QDBusConnectionInterface* names = bus_.interface();
    if (!names) return "no session bus";
    if (names->isServiceRegistered(service)) return {};
    const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
    if (activatable.isValid() && activatable.value().contains(service)) return {};
    return "no notification service (org.freedesktop.Notifications) on the session bus";
}

std::unique_ptr<HudPanel> NotificationHudPanelHost::makePanel(const HudPanelStyle&) {
    return std::make_unique<NotificationHudPanel>(bus_);
}

// ---- NotificationHudPanel -------------------------------------------------------------------

NotificationHudPanel::NotificationHudPanel(QDBusConnection bus)
    : state_(std::make_unique<State>(std::move(bus))) {
    state_->askCapabilities();
}

NotificationHudPanel::~NotificationHudPanel() {
    observation_.reset();
    state_->finish();
}

void NotificationHudPanel::orderFrontRegardless() {
    if (const auto message = hud_notification::messageFor(phase_)) {
        state_->show(*message);
    } else {
        state_->close();
    }
}

void NotificationHudPanel::orderOut() { state_->close(); }

void NotificationHudPanel::setContent(const HUDViewModel& viewModel) {
    phase_ = viewModel.phase();
    observation_ = viewModel.observe([this](const AppPhase& phase) { phase_ = phase; });
}

std::uint32_t NotificationHudPanel::notificationId() const { return state_->id; }

}  // namespace nupo
