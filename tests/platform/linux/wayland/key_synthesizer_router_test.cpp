// Which synthesizer a chord goes through: the X11 one while an XWayland window has the focus,
// else the Wayland one; a release follows its press; a refused or impossible X11 press falls
// back to the virtual keyboard.

#include "platform/linux/wayland/key_synthesizer_router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/async/manual_executor.h"
#include "platform/fake/fake_key_synthesizer.h"
#include "support/key_chords.h"

namespace nupo {
namespace {

using namespace modifier_flag;
using fake::FakeKeySynthesizer;
using fake::PostedKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::postChord;

class KeySynthesizerRouterTest : public ::testing::Test {
protected:
    // The router over two fakes, which stay reachable here.
    void makeRouter(bool withX11 = true) {
        auto wayland = std::make_unique<FakeKeySynthesizer>(clock);
        auto x11 = std::make_unique<FakeKeySynthesizer>(clock);
        waylandKeys = wayland.get();
        x11Keys = withX11 ? x11.get() : nullptr;
        router = std::make_unique<KeySynthesizerRouter>(
            std::move(wayland), withX11 ? std::move(x11) : nullptr, [this] { return xwaylandFocused; });
    }

    PostedKey down(std::uint16_t key, std::uint64_t flags) { return {key, true, flags, clock.now()}; }
    PostedKey up(std::uint16_t key, std::uint64_t flags) { return {key, false, flags, clock.now()}; }

    ManualExecutor clock;
    bool xwaylandFocused = false;
    FakeKeySynthesizer* waylandKeys = nullptr;
    FakeKeySynthesizer* x11Keys = nullptr;
    std::unique_ptr<KeySynthesizerRouter> router;
};

TEST_F(KeySynthesizerRouterTest, TheFocusedWindowsKindPicksTheSynthesizer) {
    makeRouter();
    ASSERT_TRUE(postChord(*router, key_code::v, control | shift));
    xwaylandFocused = true;
    ASSERT_TRUE(postChord(*router, key_code::insert, shift));
    EXPECT_THAT(waylandKeys->posted(),
                ElementsAre(down(key_code::v, control | shift), up(key_code::v, control | shift)));
    EXPECT_THAT(x11Keys->posted(), ElementsAre(down(key_code::insert, shift), up(key_code::insert, shift)));
}

TEST_F(KeySynthesizerRouterTest, AReleaseGoesWhereItsPressWentWhateverHasTheFocusNow) {
    makeRouter();
    const auto source = router->makePrivateEventSource();
    auto press = source->makeKeyboardEvent(key_code::v, true);
    auto release = source->makeKeyboardEvent(key_code::v, false);
    press->setFlags(control);
    release->setFlags(control);
    xwaylandFocused = true;
    ASSERT_TRUE(router->post(*press));
    xwaylandFocused = false;
    ASSERT_TRUE(router->post(*release));
    EXPECT_THAT(x11Keys->posted(), ElementsAre(down(key_code::v, control), up(key_code::v, control)));
    EXPECT_THAT(waylandKeys->posted(), IsEmpty());
}

TEST_F(KeySynthesizerRouterTest, UnderXWaylandTheVirtualKeyboardStandsInForXTest) {
    struct Case {
        const char* name;
        bool withX11;
        bool x11SourceFails;
        bool x11PressRefused;
    };
    for (const Case& c :
         {Case{"no X11 synthesizer", false, false, false}, Case{"no XTest", true, true, false},
          Case{"XTest refuses the press", true, false, true}}) {
        SCOPED_TRACE(c.name);
        makeRouter(c.withX11);
        if (x11Keys) {
            x11Keys->sourceCreationFails = c.x11SourceFails;
            x11Keys->keyDownPostRefused = c.x11PressRefused;
        }
        xwaylandFocused = true;
        ASSERT_TRUE(postChord(*router, key_code::v, control));
        EXPECT_THAT(waylandKeys->posted(), ElementsAre(down(key_code::v, control), up(key_code::v, control)));
        if (x11Keys) {
            EXPECT_THAT(x11Keys->posted(), IsEmpty());
        }
    }
}

TEST_F(KeySynthesizerRouterTest, RefusesWhatNeitherCanDo) {
    makeRouter();
    waylandKeys->keyDownPostRefused = true;
    EXPECT_FALSE(postChord(*router, key_code::v, control));
    xwaylandFocused = true;
    x11Keys->keyDownPostRefused = true;
    EXPECT_FALSE(postChord(*router, key_code::v, control));

    waylandKeys->sourceCreationFails = true;
    x11Keys->sourceCreationFails = true;
    EXPECT_EQ(router->makePrivateEventSource(), nullptr);

    // An event of another synthesizer.
    FakeKeySynthesizer other(clock);
    const auto foreign = other.makePrivateEventSource()->makeKeyboardEvent(key_code::v, true);
    EXPECT_FALSE(router->post(*foreign));
}

TEST_F(KeySynthesizerRouterTest, AModifierEitherSeesHeldIsHeld) {
    makeRouter();
    EXPECT_EQ(router->heldModifierFlags(), 0U);
    waylandKeys->holdModifiers(clock.now(), shift);
    x11Keys->holdModifiers(clock.now(), option | leftOption);
    EXPECT_EQ(router->heldModifierFlags(), shift | option | leftOption);
}

}  // namespace
}  // namespace nupo
