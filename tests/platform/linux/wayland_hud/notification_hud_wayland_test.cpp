// The HUD as desktop notifications, against a real notification server in the test session
// (mako, on the session's sway): one notification that each message replaces, closed when the
// HUD would hide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/hud/floating_hud_controller.h"
#include "platform/linux/qt/qt_executor.h"
#include "platform/linux/qt/support/qt_test_application.h"
#include "platform/linux/wayland/support/wayland_clients.h"
#include "platform/linux/wayland_hud/notification_hud.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

struct Shown {
    std::uint32_t id = 0;
    std::string appName;
    std::string appIcon;
    std::string summary;
    std::string body;
};

// What mako shows now (makoctl list: every field as a typed D-Bus value).
std::vector<Shown> shownNotifications() {
    const auto listed = wayland_test::run({"makoctl", "list"});
    std::vector<Shown> shown;
    if (listed.exitCode != 0) return shown;
    const nlohmann::json answer = nlohmann::json::parse(listed.output, nullptr, false);
    if (!answer.is_object() || !answer.contains("data")) return shown;
    for (const auto& group : answer["data"]) {
        for (const auto& item : group) {
            const auto text = [&](const char* key) {
                return item.contains(key) ? item[key].value("data", std::string()) : std::string();
            };
            Shown one;
            one.id = item.contains("id") ? item["id"].value("data", 0u) : 0u;
            one.appName = text("app-name");
            one.appIcon = text("app-icon");
            one.summary = text("summary");
            one.body = text("body");
            shown.push_back(one);
        }
    }
    return shown;
}

bool serverRuns() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications"));
}

class NotificationHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!serverRuns()) {
            mako_ = std::make_unique<wayland_test::Client>(std::vector<std::string>{"mako"});
            ASSERT_TRUE(qt_test::spinUntil(serverRuns)) << "mako did not take the notification name";
        }
        wayland_test::run({"makoctl", "dismiss", "--all"});
        ASSERT_TRUE(host_.available()) << host_.unavailableReason();
    }

    void TearDown() override {
        controller_.reset();
        qt_test::spinFor(50ms);  // the last close goes out
        mako_.reset();
    }

    NotificationHudPanel& panel() { return static_cast<NotificationHudPanel&>(controller_->ensurePanel()); }

    // Until mako shows exactly one notification with `summary`.
    bool waitForOnly(const std::string& summary) {
        return qt_test::spinUntil([&] {
            const auto shown = shownNotifications();
            return shown.size() == 1 && shown.front().summary == summary;
        });
    }
    bool waitForNone() {
        return qt_test::spinUntil([] { return shownNotifications().empty(); });
    }

    std::unique_ptr<wayland_test::Client> mako_;
    NotificationHudPanelHost host_;
    QtExecutor executor_;
    std::unique_ptr<FloatingHUDController> controller_ =
        std::make_unique<FloatingHUDController>(executor_, host_);
};

TEST_F(NotificationHudTest, EachMessageReplacesTheOneBefore) {
    controller_->update(phase::Done{"コピーしました"});
    ASSERT_TRUE(waitForOnly("コピーしました"));
    const Shown first = shownNotifications().front();
    EXPECT_EQ(first.appName, "nupo 2");
    EXPECT_EQ(first.appIcon, "dev.nupo.nupo2");
    EXPECT_TRUE(qt_test::spinUntil([&] { return panel().notificationId() == first.id; }));

    controller_->update(
        phase::Error{"入力できませんでした\n<テキスト> はクリップボードにあります & 貼り付けられます"});
    ASSERT_TRUE(waitForOnly("入力できませんでした"));
    const Shown second = shownNotifications().front();
    EXPECT_EQ(second.id, first.id) << "a second notification instead of a replacement";
    // mako reads markup in the body (and lists it as it came): the text went out with entities,
    // so it shows as written.
    EXPECT_EQ(second.body, "&lt;テキスト&gt; はクリップボードにあります &amp; 貼り付けられます");
    if (const char* folder = std::getenv("NUPO_HUD_SCREENSHOTS")) {
        qt_test::spinFor(200ms);  // mako's frame
        wayland_test::run({"grim", std::string(folder) + "/hud-notification.png"});
    }
}

TEST_F(NotificationHudTest, MessagesInQuickSuccessionStillLeaveOne) {
    // Sent before any answer is back: the later ones wait for the id.
    controller_->update(phase::Done{"一つ目"});
    controller_->update(phase::Error{"二つ目"});
    controller_->update(phase::Done{"三つ目"});
    ASSERT_TRUE(waitForOnly("三つ目"));
    qt_test::spinFor(200ms);
    EXPECT_EQ(shownNotifications().size(), 1u);
}

TEST_F(NotificationHudTest, ItClosesWhenTheHudWouldHide) {
    struct Case {
        const char* what;
        AppPhase next;
    };
    const Case cases[] = {
        {"a new recording", phase::Recording{0.0, 0.2f}},
        {"processing", phase::Transcribing{}},
        {"idle", phase::Idle{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller_->update(phase::Error{"失敗しました"});
        ASSERT_TRUE(waitForOnly("失敗しました"));
        controller_->update(c.next);
        // Well before the error's own 3.5 s.
        EXPECT_TRUE(qt_test::spinUntil([] { return shownNotifications().empty(); }, 1s));
        EXPECT_EQ(panel().notificationId(), 0u);
    }
    // A result goes away by itself, with the HUD's timing.
    controller_->update(phase::Done{"コピーしました"});
    ASSERT_TRUE(waitForOnly("コピーしました"));
    EXPECT_TRUE(waitForNone());
}

TEST_F(NotificationHudTest, APanelThatGoesTakesItsNotificationAlong) {
    controller_->update(phase::Error{"失敗しました"});
    controller_.reset();  // before the server's answer is in
    // Had the close been lost, the error would stay its 3.5 s.
    qt_test::spinFor(500ms);
    EXPECT_TRUE(shownNotifications().empty());
}

}  // namespace
}  // namespace nupo
