// The clipboard through XWayland's selections, as on a Wayland desktop with neither data-control
// nor a portal clipboard (GNOME 43): our X11 pasteboard on the XWayland display, the compositor
// carrying its selections over to Wayland's and back. The user's copy, held by a Wayland
// program, is read in every type and put back byte for byte, and what we own is what Wayland
// programs paste (wl-paste reads it as a GTK or Qt field does on Ctrl+V), primary selection too.
//
// wlroots (sway) carries the selections over only while an X11 window has the focus, so there
// an X11 field is focused first; mutter does it whatever has the focus. Needs XWayland:
//
//   NUPO_WAYLAND_XWAYLAND=1 scripts/wayland-session ctest --preset default-wayland -R XWayland
//   scripts/mutter-session ctest --preset default-wayland -R XWaylandClipboard   (GNOME 43's)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clipboard/clipboard_snapshotter.h"
#include "platform/linux/wayland/support/wayland_clients.h"
#include "platform/linux/wayland/support/wayland_text_clients.h"
#include "platform/linux/wayland/wayland_pasteboard.h"
#include "platform/linux/x11_clipboard/x11_pasteboard.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using wayland_test::pasted;
using wayland_test::pastedTypes;

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string asText(const PasteboardData& data) { return std::string(data.begin(), data.end()); }

bool waitForChange(const Pasteboard& pasteboard, std::int64_t before) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (pasteboard.changeCount() == before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class XWaylandClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs NUPO_WAYLAND_XWAYLAND=1 scripts/wayland-session";
        clipboard = std::make_unique<X11Pasteboard>(X11Selection::clipboard);
        primary = std::make_unique<X11Pasteboard>(X11Selection::primary);
        if (std::getenv("SWAYSOCK")) {
            x11Field = std::make_unique<wayland_test::TextClient>(wayland_test::TextClientKind::xwayland);
            ASSERT_TRUE(x11Field->waitUntilFocused());
        }
    }

    // A Wayland program holds the user's copy, in every type: through data-control where the
    // compositor has it, else a Qt program copying on a key where the session can send one
    // (scripts/mutter-session), else wl-copy (the first type only). Waits until XWayland has
    // it. Returns the entries the program offers.
    Entries userCopies(const Entries& entries) {
        const std::int64_t before = clipboard->changeCount();
        Entries offered = entries;
        try {
            user = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
            NewPasteboardItem item;
            for (const auto& [type, bytes] : entries) item.setString(bytes, type);
            EXPECT_TRUE(user->write({item}));
        } catch (const std::exception&) {
            user.reset();
            if (const char* keys = std::getenv("NUPO_MUTTER_KEYS")) {
                copyOnAKey(entries, keys);
            } else {
                offered.resize(1);
                copier = std::make_unique<wayland_test::Client>(
                    std::vector<std::string>{"wl-copy", "--foreground", "--type", offered[0].first},
                    offered[0].second);
            }
        }
        EXPECT_TRUE(waitForChange(*clipboard, before)) << "XWayland never saw the Wayland selection";
        return offered;
    }

    void copyOnAKey(const Entries& entries, const char* keys) {
        std::vector<std::string> argv = {"env", "QT_QPA_PLATFORM=wayland", NUPO_WAYLAND_QT_COPIER};
        for (const auto& [type, bytes] : entries) {
            argv.push_back(type);
            argv.push_back(bytes);
        }
        copier = std::make_unique<wayland_test::Client>(argv, "", true);
        // The new window takes the focus once it is mapped: press A until it has copied.
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (said.find("copied") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::ofstream(keys) << "30 1\n30 0\n";
            said += copier->readSome(200ms);
        }
        ASSERT_NE(said.find("copied"), std::string::npos) << "the copier never got a key";
    }

    std::unique_ptr<X11Pasteboard> clipboard;
    std::unique_ptr<X11Pasteboard> primary;
    std::unique_ptr<wayland_test::TextClient> x11Field;
    std::unique_ptr<WaylandPasteboard> user;
    std::unique_ptr<wayland_test::Client> copier;
};

TEST_F(XWaylandClipboard, TheUsersWaylandCopyIsReadWholeAndPutBackAfterTheDictatedText) {
    const Entries offered = userCopies({{"text/plain;charset=utf-8", "ユーザーの文"},
                                        {"text/html", "<b>ユーザーの文</b>"},
                                        {"application/x-nupo-test", "\x01\x02 bytes \xff"}});

    const std::optional<PasteboardSnapshot> snapshot = ClipboardSnapshotter::captureSnapshot(*clipboard);
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->items.size(), 1u);
    std::string savedTypes;
    for (const auto& entry : snapshot->items[0]) savedTypes += entry.first + " ";
    SCOPED_TRACE("saved: " + savedTypes);
    for (const auto& [type, bytes] : offered) {
        SCOPED_TRACE(type);
        // wlroots names the text by its X11 target only.
        const bool plainText = type == "text/plain;charset=utf-8";
        bool found = false;
        for (const auto& [savedType, data] : snapshot->items[0]) {
            if (savedType != type && !(plainText && savedType == "UTF8_STRING")) continue;
            found = true;
            EXPECT_EQ(asText(data), bytes) << savedType;
        }
        EXPECT_TRUE(found) << "not in the snapshot";
    }

    const std::string text = "音声で入力した文です。";
    ASSERT_TRUE(ClipboardSnapshotter::writeCurrentHostOnlyString(text, *clipboard).has_value());
    EXPECT_EQ(pasted("text/plain;charset=utf-8"), text);

    ClipboardSnapshotter::restoreSnapshot(*snapshot, *clipboard);
    const std::vector<std::string> types = pastedTypes();
    for (const auto& [type, bytes] : offered) {
        SCOPED_TRACE(type);
        EXPECT_THAT(types, Contains(type));
        EXPECT_EQ(pasted(type), bytes);
    }
}

TEST_F(XWaylandClipboard, WhatWeOwnIsWhatWaylandProgramsPasteFromEitherSelection) {
    for (auto [pasteboard, isPrimary] : {std::pair{clipboard.get(), false}, std::pair{primary.get(), true}}) {
        SCOPED_TRACE(isPrimary ? "primary" : "clipboard");
        const std::string text = isPrimary ? "選択した文" : "コピーした文";
        NewPasteboardItem item;
        item.setString(text, std::string(X11Pasteboard::plainTextTypeName));
        ASSERT_TRUE(pasteboard->write({item}));
        std::optional<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        // The compositor takes the new owner in as it notices it.
        while ((seen = pasted("text/plain;charset=utf-8", isPrimary)) != text &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(seen, text);
    }
}

}  // namespace
}  // namespace nupo
