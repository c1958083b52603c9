#pragma once
// A paste controller on the fakes and virtual time: a text field of a text editor has the
// focus, the user's clipboard holds "user's text", and every key-down records what the
// target would paste at that instant.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/paste/paste_controller.h"
#include "app/paste/printers.h"
#include "app/ports/desktop_events.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_key_synthesizer.h"
#include "platform/fake/fake_pasteboard.h"

namespace nupo::paste_test {

using namespace std::chrono_literals;
using namespace std::string_literals;

class TestSecureInput final : public SecureInput {
public:
    bool enabled = false;
    bool isSecureEventInputEnabled() override { return enabled; }
};

constexpr std::int32_t editorPid = 4242;

// The world one paste test runs in; PasteFixture below for TEST_F, or one per table row.
class PasteSetup {
public:
    PasteSetup() {
        clipboard.attachClock(executor);
        primary.attachClock(executor);
        window = fake::makeWindow(10, "メモ.txt");
        field = fake::makeTextField(20);
        focusEditor();
        clipboard.setString("user's text");
        primary.setString("user's selection");
        keys.onPost = [this](const fake::PostedKey& key) {
            if (!key.keyDown) return;
            pastedTexts.push_back(key.keyCode == key_code::insert ? primary.string() : clipboard.string());
        };
        makeController(&primary);
        start = executor.now();
    }

    PasteSetup(const PasteSetup&) = delete;
    PasteSetup& operator=(const PasteSetup&) = delete;

    virtual ~PasteSetup() {
        // Let the cancelled restore wake up and end before the executor goes.
        controller.reset();
        executor.runUntilIdle();
    }

    void makeController(Pasteboard* primarySelection) {
        controller.reset();
        controller =
            std::make_unique<PasteController>(executor, clipboard, primarySelection, secure, ax, keys);
    }

    void focusEditor(std::string windowClass = "gedit\0Gedit"s) {
        ax.setFocus({{editorPid, std::move(windowClass)}, window, field});
    }

    fake::FakeFocus otherApplication() const {
        return {{editorPid + 1, "firefox"}, fake::makeWindow(11, "Web"), fake::makeTextField(21)};
    }

    std::optional<FocusContext> expected() { return controller->captureFocusContext(); }

    TaskHandle<PasteResult> startPaste(std::string text, bool restoreClipboard,
                                       std::optional<FocusContext> expectedFocus) {
        return spawn(executor,
                     controller->paste(std::move(text), restoreClipboard, std::move(expectedFocus)));
    }
    TaskHandle<PasteResult> startPaste(std::string text = "dictated", bool restoreClipboard = true) {
        return startPaste(std::move(text), restoreClipboard, expected());
    }

    // Runs until the paste has returned (the clock stops there).
    PasteResult finish(const TaskHandle<PasteResult>& paste) {
        executor.runUntil([&] { return paste.done(); });
        return paste.result();
    }
    PasteResult paste(std::string text = "dictated", bool restoreClipboard = true) {
        return finish(startPaste(std::move(text), restoreClipboard));
    }
    PasteResult paste(std::string text, bool restoreClipboard, std::optional<FocusContext> expectedFocus) {
        return finish(startPaste(std::move(text), restoreClipboard, std::move(expectedFocus)));
    }

    void advanceTo(Duration sinceStart) { executor.advanceTo(start + sinceStart); }

    // The keys posted, as (code, down, flags, time since start).
    struct Key {
        std::uint16_t code;
        bool down;
        std::uint64_t flags;
        Duration at;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> postedKeys() const {
        std::vector<Key> result;
        for (const auto& k : keys.posted()) result.push_back({k.keyCode, k.keyDown, k.flags, k.at - start});
        return result;
    }

    ManualExecutor executor;
    fake::FakePasteboard clipboard;
    fake::FakePasteboard primary;
    TestSecureInput secure;
    fake::FakeAccessibility ax;
    fake::FakeKeySynthesizer keys{executor};
    std::shared_ptr<fake::FakeElement> window;
    std::shared_ptr<fake::FakeElement> field;
    std::unique_ptr<PasteController> controller;
    Instant start;
    // What each key-down would have pasted.
    std::vector<std::optional<std::string>> pastedTexts;
};

class PasteFixture : public ::testing::Test, public PasteSetup {};

}  // namespace nupo::paste_test
