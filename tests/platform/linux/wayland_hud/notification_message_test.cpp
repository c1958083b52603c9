#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/hud/floating_hud_controller.h"
#include "platform/linux/wayland_hud/notification_hud.h"

namespace nupo::hud_notification {
namespace {

TEST(NotificationMessageTest, MessagePhasesBecomeNotificationsThatExpireAsTheHudWould) {
    struct Case {
        const char* what;
        AppPhase phase;
        std::optional<Message> message;
    };
    const Case cases[] = {
        {"done", phase::Done{"コピーしました"},
         Message{"コピーしました", "", FloatingHUDController::doneHideDelay}},
        {"error", phase::Error{"失敗しました"},
         Message{"失敗しました", "", FloatingHUDController::errorHideDelay}},
        {"lines after the first are the body",
         phase::Error{"設定を読めません\n元に戻しました\n再起動してください"},
         Message{"設定を読めません", "元に戻しました\n再起動してください",
                 FloatingHUDController::errorHideDelay}},
        {"empty", phase::Done{""}, Message{"", "", FloatingHUDController::doneHideDelay}},
        {"recording shows in the icon", phase::Recording{1.0, 0.5f}, std::nullopt},
        {"transcribing too", phase::Transcribing{}, std::nullopt},
        {"and polishing", phase::Polishing{}, std::nullopt},
        {"idle", phase::Idle{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageFor(c.phase), c.message);
    }
}

TEST(NotificationMessageTest, TheBodyIsEscapedForServersThatReadMarkup) {
    EXPECT_EQ(escapedBody("a <b> & c"), "a &lt;b&gt; &amp; c");
    EXPECT_EQ(escapedBody("&amp;"), "&amp;amp;");
    EXPECT_EQ(escapedBody("日本語 \"quoted\" 'x'"), "日本語 \"quoted\" 'x'");
}

}  // namespace
}  // namespace nupo::hud_notification
