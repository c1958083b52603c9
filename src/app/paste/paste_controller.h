#pragma once
// Puts a finished dictation into the application that had the focus when the user started:
// writes the text to the clipboard, checks that the focus stayed and that nobody else wrote the
// clipboard meanwhile, sends the paste keystroke and, 1.2 s later, puts the user's clipboard
// back, unless someone wrote it after us. Every outcome is a PasteResult; nothing throws.
//
// One object, owned by the application, lives on the main executor: paste() must be awaited
// from a task of that executor, and the controller must outlive its paste() calls. The
// pending restore survives from one paste to the next, so that two dictations in a row put
// back the clipboard from before the first.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/paste/focus_context.h"
#include "app/paste/paste_keystroke.h"
#include "app/ports/accessibility.h"
#include "app/ports/key_synthesizer.h"
#include "app/ports/secure_input.h"
#include "core/async/executor.h"
#include "core/async/task.h"
#include "core/clipboard/clipboard_snapshotter.h"
#include "core/clipboard/pasteboard.h"
#include "core/model/instant.h"

namespace nupo {

namespace paste_detail {
struct PendingRestore;
}  // namespace paste_detail

enum class PasteResult {
    skippedFocusChanged,         // the focus moved or was not confirmed; nothing pasted
    copiedFocusChanged,          // the focus moved; the text is on the clipboard instead
    pasted,                      // the keystroke went to the expected target
    copiedAccessibilityMissing,  // no accessibility access; the text is on the clipboard
    copiedKeystrokeFailed,       // no keystroke could be sent; the text is on the clipboard
    clipboardWriteFailed,        // writing the clipboard failed; nothing restored
    secureInputActive,           // a password field has the keyboard; aborted
    skippedToProtectClipboard,   // the user's clipboard cannot be saved; nothing written
    skippedClipboardChanged,     // someone else wrote the clipboard before the keystroke
    cancelled,                   // the calling task was cancelled
};

std::string_view pasteResultName(PasteResult result);

class PasteController {
public:
    // Between writing the clipboard and looking at the focus again before the keystroke.
    static constexpr Duration settleDelay = std::chrono::milliseconds(8);
    // Between key-down and key-up.
    static constexpr Duration keyHold = std::chrono::milliseconds(4);
    // Between a paste and putting the user's clipboard back.
    static constexpr Duration restoreDelay = std::chrono::milliseconds(1200);
    // How long the keystroke waits for the user to let go of every modifier (a held Shift or
    // Alt would turn Ctrl+V into another shortcut), and how often it looks.
    static constexpr Duration modifierReleaseTimeout = std::chrono::milliseconds(500);
    static constexpr Duration modifierPollInterval = std::chrono::milliseconds(10);

    // `primarySelection` is the PRIMARY selection for the terminals that paste it, nullptr
    // where the platform has none. The services must outlive the controller.
    PasteController(Executor& main, Pasteboard& clipboard, Pasteboard* primarySelection,
                    SecureInput& secureInput, Accessibility& accessibility, KeySynthesizer& keys);
    PasteController(const PasteController&) = delete;
    PasteController& operator=(const PasteController&) = delete;
    // Drops a pending restore without writing.
    ~PasteController();

    // `restoreClipboard` is the user's setting; `expectedFocus` the focus captured when the
    // recording started, nullopt when none was.
    Task<PasteResult> paste(std::string text, bool restoreClipboard,
                            std::optional<FocusContext> expectedFocus);

    // The focus right now (see focus_context.h).
    std::optional<FocusContext> captureFocusContext();

    // Whether a restore of the clipboard is scheduled.
    bool hasPendingRestore() const;
    // Puts the user's clipboard back now instead of when the restore delay is over (if it
    // still holds our write): the program is quitting, and a restore that never runs would
    // leave the dictated text in place of what the user had copied.
    void restorePendingNow();

private:
    // One pasteboard's scheduled restore: what our last write left there and what to put back.
    class RestoreChannel {
    public:
        explicit RestoreChannel(Pasteboard* pasteboard) : pasteboard_(pasteboard) {}
        RestoreChannel(const RestoreChannel&) = delete;
        RestoreChannel& operator=(const RestoreChannel&) = delete;
        ~RestoreChannel();

        // A restore is scheduled and the pasteboard still holds the write it belongs to.
        bool holdsOurPendingWrite() const;
        // What this paste will restore; nullopt when the contents must be protected.
        std::optional<ClipboardRestorePlan> planForPaste(bool restoreClipboard) const;
        void cancelPending();
        // Runs the scheduled restore at once (if the pasteboard still holds our write).
        void restoreNow();
        // Replaces any pending restore; schedules nothing for plans that restore nothing.
        void schedule(Executor& executor, std::int64_t writtenChangeCount, ClipboardRestorePlan plan);
        bool hasPending() const;

    private:
        Pasteboard* pasteboard_;
        std::shared_ptr<paste_detail::PendingRestore> pending_;
    };

    enum class SendKeyResult { sent, failed, cancelled };

    Task<SendKeyResult> sendCommandV(PasteKeystroke keystroke);
    // Waits until no modifier is held, at most modifierReleaseTimeout; false when one still is.
    // CancellationError when cancelled.
    Task<bool> waitForReleasedModifiers();
    bool modifiersHeld();
    PasteResult fallBack(std::string_view text, bool restoreClipboard);

    Executor& main_;
    Pasteboard& clipboard_;
    Pasteboard* primarySelection_;
    SecureInput& secureInput_;
    Accessibility& accessibility_;
    KeySynthesizer& keys_;
    RestoreChannel clipboardRestore_;
    RestoreChannel primaryRestore_;
};

}  // namespace nupo
