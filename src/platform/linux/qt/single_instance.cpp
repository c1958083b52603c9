#include "platform/linux/qt/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/linux/wayland/wayland_activation.h"

namespace nupo {

namespace {

constexpr const char* activationTokenVariable = "XDG_ACTIVATION_TOKEN";

// Qt's Wayland platform reads the token from the environment when a window asks to be
// activated, and drops it once used. An unused one must not linger for a later activation or
// reach the programs started from here.
void openSettingsWith(const QString& token, const std::function<void()>& handler) {
    const bool withToken = !token.isEmpty();
    if (withToken) qputenv(activationTokenVariable, token.toUtf8());
    handler();
    if (withToken && qEnvironmentVariable(activationTokenVariable) == token)
        qunsetenv(activationTokenVariable);
}

// The launcher's token if it gave one, else the compositor's when this is a Wayland session.
std::string ownActivationToken() {
    if (const char* given = std::getenv(activationTokenVariable); given && *given) return given;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return {};
    const QString appId = QGuiApplication::desktopFileName();
    const wayland_activation::TokenResult result = wayland_activation::requestToken(
        appId.isEmpty() ? std::string(SingleInstance::serviceName) : appId.toStdString(),
        std::chrono::seconds(1));
    return result.token;
}

}  // namespace

// The served object, without moc: OpenSettings (no arguments, or s) and Trigger (s, b), empty replies.
class SingleInstance::Object final : public QDBusVirtualObject {
public:
    Object(SingleInstance& owner) : owner_(owner) {}

    QString introspect(const QString& path) const override {
        if (path != QLatin1String(objectPath)) return {};
        return QStringLiteral(
                   "  <interface name=\"%1\">\n    <method name=\"%2\">\n"
                   "      <arg name=\"activation_token\" type=\"s\" direction=\"in\"/>\n    </method>\n"
                   "    <method name=\"%3\">\n"
                   "      <arg name=\"command\" type=\"s\" direction=\"in\"/>\n"
                   "      <arg name=\"english\" type=\"b\" direction=\"in\"/>\n    </method>\n  "
                   "</interface>\n")
            .arg(QLatin1String(interfaceName), QLatin1String(openSettingsMethod),
                 QLatin1String(triggerMethod));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.path() != QLatin1String(objectPath)) {
            return false;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) return false;
        const bool ours =
            message.interface().isEmpty() || message.interface() == QLatin1String(interfaceName);
        const bool openSettings = ours && message.member() == QLatin1String(openSettingsMethod);
        const bool trigger = ours && message.member() == QLatin1String(triggerMethod);
        if (!openSettings && !trigger) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                     QStringLiteral("no such method: ") + message.member()));
            return true;
        }
        std::optional<TriggerCommand> command;
        bool english = false;
        QString activationToken;
        if (openSettings) {
            // Older launches call it without the token.
            if (message.signature() == QLatin1String("s")) {
                activationToken = message.arguments().at(0).toString();
            } else if (!message.signature().isEmpty()) {
                connection.send(message.createErrorReply(
                    QDBusError::InvalidArgs,
                    QStringLiteral("OpenSettings takes no argument or (s activation_token)")));
                return true;
            }
        }
        if (trigger) {
            const QList<QVariant> arguments = message.arguments();
            if (message.signature() == QLatin1String("sb")) {
                command = triggerCommandNamed(arguments.at(0).toString().toStdString());
                english = arguments.at(1).toBool();
            }
            if (!command) {
                connection.send(message.createErrorReply(
                    QDBusError::InvalidArgs, QStringLiteral("Trigger takes (s command, b english), command "
                                                            "press, release or toggle")));
                return true;
            }
        }
        connection.send(message.createReply());
        // From the event loop: the reply goes first, and the handler may open windows.
        SingleInstance* owner = &owner_;
        QMetaObject::invokeMethod(
            owner_.context_.get(),
            [owner, command, english, activationToken] {
                if (command) {
                    if (const auto handler = owner->trigger_) handler(*command, english);
                } else if (const auto handler = owner->openSettings_) {
                    openSettingsWith(activationToken, handler);
                }
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    SingleInstance& owner_;
};

SingleInstance::SingleInstance(QDBusConnection bus, QString name)
    : bus_(std::move(bus)),
      name_(std::move(name)),
      context_(std::make_unique<QObject>()),
      object_(std::make_unique<Object>(*this)),
      activationToken_(ownActivationToken) {}

SingleInstance::~SingleInstance() {
    if (!bus_.isConnected()) return;
    if (ownsName_ && bus_.interface()) bus_.interface()->unregisterService(name_);
    if (registered_) bus_.unregisterObject(QLatin1String(objectPath));
}

void SingleInstance::setOpenSettingsHandler(std::function<void()> handler) {
    openSettings_ = std::move(handler);
}

void SingleInstance::setActivationTokenSource(std::function<std::string()> source) {
    activationToken_ = std::move(source);
}

void SingleInstance::setTriggerHandler(std::function<void(TriggerCommand, bool)> handler) {
    trigger_ = std::move(handler);
}

std::string SingleInstance::sendTrigger(QDBusConnection bus, TriggerCommand command, bool english,
                                        QString name, int timeoutMs) {
    if (!bus.isConnected()) return "no session bus (" + bus.lastError().message().toStdString() + ")";
    QDBusMessage call = QDBusMessage::createMethodCall(
        name, QLatin1String(objectPath), QLatin1String(interfaceName), QLatin1String(triggerMethod));
    call << QString::fromStdString(std::string(nameOf(command))) << english;
    // Never starts a program through bus activation: only a running nupo 2 is asked.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return "nupo 2 is not running in this session";
    }
    return reply.errorMessage().toStdString();
}

SingleInstance::Result SingleInstance::claim(int timeoutMs) {
    if (!bus_.isConnected() || !bus_.interface()) {
        return {Outcome::noBus, bus_.lastError().message().toStdString()};
    }
    if (!registered_) {
        registered_ = bus_.registerVirtualObject(QLatin1String(objectPath), object_.get());
        if (!registered_)
            return {Outcome::failed, "cannot serve " + std::string(objectPath) + " on the session bus"};
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus_.interface()->registerService(name_, QDBusConnectionInterface::DontQueueService,
                                              QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid()) return {Outcome::failed, reply.error().message().toStdString()};
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsName_ = true;
            return {Outcome::first, {}};
        }
        Result handed = handOver(timeoutMs);
        if (handed.outcome != Outcome::failed) return handed;
        // The owner may have ended between our request and our call: ask for the name again.
        const QDBusReply<bool> stillOwned = bus_.interface()->isServiceRegistered(name_);
        if (attempt == 1 || (stillOwned.isValid() && stillOwned.value())) return handed;
    }
    return {Outcome::failed, "the name " + name_.toStdString() + " could not be had"};
}

SingleInstance::Result SingleInstance::handOver(int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        name_, QLatin1String(objectPath), QLatin1String(interfaceName), QLatin1String(openSettingsMethod));
    const std::string token = activationToken_ ? activationToken_() : std::string();
    if (!token.empty()) call << QString::fromStdString(token);
    // The event loop keeps running while waiting, so an owner in this very process answers.
    const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {Outcome::handedOver, {}};
    return {Outcome::failed, reply.errorMessage().toStdString()};
}

}  // namespace nupo
