#include "platform/linux/qt/single_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <memory>

#include "core/model/uuid.h"
#include "platform/linux/qt/support/qt_test_application.h"

namespace nupo {
namespace {

using Outcome = SingleInstance::Outcome;

// Each launch has its own connection to the session bus, as separate processes would.
class SingleInstanceTest : public ::testing::Test {
protected:
    // A name of this test's own, so that a nupo 2 running in the session is not disturbed.
    const QString name = QStringLiteral("dev.nupo.nupo2.test.i") +
                         QString::fromStdString(Uuid::random().toString()).remove('-');
    int connections = 0;

    QDBusConnection connect() {
        const QString id = QStringLiteral("launch-%1").arg(++connections);
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, id);
    }
    ~SingleInstanceTest() override {
        for (int i = 1; i <= connections; ++i)
            QDBusConnection::disconnectFromBus(QStringLiteral("launch-%1").arg(i));
    }
};

TEST_F(SingleInstanceTest, ALaterLaunchAsksTheFirstToOpenItsSettings) {
    ASSERT_TRUE(connect().isConnected()) << "needs the session bus of the desktop session";
    auto first = std::make_unique<SingleInstance>(QDBusConnection(QStringLiteral("launch-1")), name);
    int opened = 0;
    first->setOpenSettingsHandler([&] { ++opened; });
    EXPECT_EQ(first->claim().outcome, Outcome::first);
    EXPECT_TRUE(first->ownsName());

    SingleInstance second(connect(), name);
    const SingleInstance::Result handed = second.claim();
    EXPECT_EQ(handed.outcome, Outcome::handedOver) << handed.detail;
    EXPECT_FALSE(second.ownsName());
    ASSERT_TRUE(qt_test::spinUntil([&] { return opened == 1; }));

    // Once the first has gone, the name is free for the next launch.
    first.reset();
    SingleInstance third(connect(), name);
    EXPECT_EQ(third.claim().outcome, Outcome::first);
}

TEST_F(SingleInstanceTest, AnOwnerThatDoesNotServeTheMethodIsAFailureWithItsReason) {
    QDBusConnection squatter = connect();
    ASSERT_TRUE(squatter.isConnected());
    ASSERT_EQ(squatter.interface()->registerService(name).value(),
              QDBusConnectionInterface::ServiceRegistered);
    SingleInstance launch(connect(), name);
    const SingleInstance::Result result = launch.claim(2000);
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_FALSE(result.detail.empty());
}

TEST_F(SingleInstanceTest, OnlyTheOneMethodIsServed) {
    SingleInstance first(connect(), name);
    ASSERT_EQ(first.claim().outcome, Outcome::first);
    QDBusConnection caller = connect();
    const QDBusMessage reply =
        caller.call(QDBusMessage::createMethodCall(name, SingleInstance::objectPath,
                                                   SingleInstance::interfaceName, "Quit"),
                    QDBus::BlockWithGui, 2000);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    const QDBusMessage introspection =
        caller.call(QDBusMessage::createMethodCall(name, SingleInstance::objectPath,
                                                   "org.freedesktop.DBus.Introspectable", "Introspect"),
                    QDBus::BlockWithGui, 2000);
    ASSERT_EQ(introspection.type(), QDBusMessage::ReplyMessage);
    EXPECT_THAT(introspection.arguments().value(0).toString().toStdString(),
                ::testing::HasSubstr("OpenSettings"));
}

TEST(SingleInstanceWithoutBus, RunsAlone) {
    SingleInstance alone(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(alone.claim().outcome, Outcome::noBus);
}

}  // namespace
}  // namespace nupo
