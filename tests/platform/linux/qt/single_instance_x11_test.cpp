#include "platform/linux/qt/single_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

TEST_F(SingleInstanceTest, TheLaterLaunchsActivationTokenIsSetOnlyWhileTheSettingsOpen) {
    unsetenv("XDG_ACTIVATION_TOKEN");
    SingleInstance first(connect(), name);
    std::vector<std::optional<std::string>> seen;
    first.setOpenSettingsHandler([&] {
        const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
        seen.push_back(token ? std::optional<std::string>(token) : std::nullopt);
    });
    ASSERT_EQ(first.claim().outcome, Outcome::first);
    struct Case {
        std::string handed;
        std::optional<std::string> seen;
    };
    for (const Case& c : {Case{"launcher-token-1", "launcher-token-1"}, Case{"", std::nullopt}}) {
        seen.clear();
        SingleInstance later(connect(), name);
        later.setActivationTokenSource([&] { return c.handed; });
        ASSERT_EQ(later.claim().outcome, Outcome::handedOver) << c.handed;
        ASSERT_TRUE(qt_test::spinUntil([&] { return seen.size() == 1; })) << c.handed;
        EXPECT_EQ(seen.front(), c.seen) << c.handed;
        // Not left for a later activation, nor for the programs started from here.
        EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr) << c.handed;
    }
}

TEST_F(SingleInstanceTest, OpenSettingsTakesNoArgumentOrATokenAndNothingElse) {
    SingleInstance first(connect(), name);
    int opened = 0;
    first.setOpenSettingsHandler([&] { ++opened; });
    ASSERT_EQ(first.claim().outcome, Outcome::first);
    QDBusConnection caller = connect();
    const auto call = [&](QList<QVariant> arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(name, SingleInstance::objectPath,
                                                              SingleInstance::interfaceName, "OpenSettings");
        message.setArguments(arguments);
        return caller.call(message, QDBus::BlockWithGui, 2000).type();
    };
    struct Case {
        QList<QVariant> arguments;
        QDBusMessage::MessageType reply;
    };
    const std::vector<Case> cases = {
        {{}, QDBusMessage::ReplyMessage},  // as older launches call it
        {{QStringLiteral("token")}, QDBusMessage::ReplyMessage},
        {{3}, QDBusMessage::ErrorMessage},
        {{QStringLiteral("a"), QStringLiteral("b")}, QDBusMessage::ErrorMessage},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(call(cases[i].arguments), cases[i].reply) << i;
    EXPECT_TRUE(qt_test::spinUntil([&] { return opened == 2; }));
    qt_test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(opened, 2);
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

TEST_F(SingleInstanceTest, TriggerCommandsReachTheRunningOne) {
    SingleInstance first(connect(), name);
    std::vector<std::pair<TriggerCommand, bool>> seen;
    int opened = 0;
    first.setTriggerHandler(
        [&](TriggerCommand command, bool english) { seen.emplace_back(command, english); });
    first.setOpenSettingsHandler([&] { ++opened; });
    ASSERT_EQ(first.claim().outcome, Outcome::first);

    EXPECT_EQ(SingleInstance::sendTrigger(connect(), TriggerCommand::press, true, name), "");
    EXPECT_EQ(SingleInstance::sendTrigger(connect(), TriggerCommand::release, false, name), "");
    EXPECT_EQ(SingleInstance::sendTrigger(connect(), TriggerCommand::toggle, false, name), "");
    ASSERT_TRUE(qt_test::spinUntil([&] { return seen.size() == 3; }));
    EXPECT_THAT(seen, ::testing::ElementsAre(std::pair{TriggerCommand::press, true},
                                             std::pair{TriggerCommand::release, false},
                                             std::pair{TriggerCommand::toggle, false}));
    EXPECT_EQ(opened, 0);
}

TEST_F(SingleInstanceTest, ATriggerCallWithWrongArgumentsIsRefused) {
    SingleInstance first(connect(), name);
    int triggered = 0;
    first.setTriggerHandler([&](TriggerCommand, bool) { ++triggered; });
    ASSERT_EQ(first.claim().outcome, Outcome::first);
    QDBusConnection caller = connect();
    const auto call = [&](QList<QVariant> arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(name, SingleInstance::objectPath,
                                                              SingleInstance::interfaceName, "Trigger");
        message.setArguments(arguments);
        return caller.call(message, QDBus::BlockWithGui, 2000);
    };
    EXPECT_EQ(call({QStringLiteral("hold"), false}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(call({QStringLiteral("press")}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(call({}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(call({QStringLiteral("press"), false}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(qt_test::spinUntil([&] { return triggered == 1; }));
}

TEST_F(SingleInstanceTest, ATriggerWithNobodyRunningSaysSo) {
    EXPECT_EQ(SingleInstance::sendTrigger(connect(), TriggerCommand::press, false, name),
              "nupo 2 is not running in this session");
}

TEST(SingleInstanceWithoutBus, RunsAlone) {
    SingleInstance alone(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(alone.claim().outcome, Outcome::noBus);
}

}  // namespace
}  // namespace nupo
