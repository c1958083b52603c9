#include "platform/linux/qt/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace nupo {

// The served object, without moc: one method, no arguments, an empty reply.
class SingleInstance::Object final : public QDBusVirtualObject {
public:
    Object(SingleInstance& owner) : owner_(owner) {}

    QString introspect(const QString& path) const override {
        if (path != QLatin1String(objectPath)) return {};
        return QStringLiteral("  <interface name=\"%1\">\n    <method name=\"%2\"/>\n  </interface>\n")
            .arg(QLatin1String(interfaceName), QLatin1String(openSettingsMethod));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.path() != QLatin1String(objectPath)) {
            return false;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) return false;
        if (message.member() != QLatin1String(openSettingsMethod) ||
            (!message.interface().isEmpty() && message.interface() != QLatin1String(interfaceName))) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                     QStringLiteral("no such method: ") + message.member()));
            return true;
        }
        connection.send(message.createReply());
        // From the event loop: the reply goes first, and the handler may open windows.
        SingleInstance* owner = &owner_;
        QMetaObject::invokeMethod(
            owner_.context_.get(),
            [owner] {
                if (owner->openSettings_) {
                    const auto handler = owner->openSettings_;
                    handler();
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
      object_(std::make_unique<Object>(*this)) {}

SingleInstance::~SingleInstance() {
    if (!bus_.isConnected()) return;
    if (ownsName_ && bus_.interface()) bus_.interface()->unregisterService(name_);
    if (registered_) bus_.unregisterObject(QLatin1String(objectPath));
}

void SingleInstance::setOpenSettingsHandler(std::function<void()> handler) {
    openSettings_ = std::move(handler);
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
    // The event loop keeps running while waiting, so an owner in this very process answers.
    const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {Outcome::handedOver, {}};
    return {Outcome::failed, reply.errorMessage().toStdString()};
}

}  // namespace nupo
