#include "app/paste/paste_controller.h"

#include <utility>

#include "app/ports/desktop_events.h"
#include "core/async/cancellation.h"
#include "core/async/sleep.h"
#include "core/async/spawn.h"

namespace nupo {

namespace paste_detail {

struct PendingRestore {
    std::int64_t writtenChangeCount = 0;
    ClipboardRestorePlan plan;
    TaskHandle<void> task;
    bool done = false;
};

}  // namespace paste_detail

namespace {

using paste_detail::PendingRestore;

// Every restore goes through here: the contents are put back only while the pasteboard still
// holds what our own write left there.
void restoreIfStillOurs(Pasteboard& pasteboard, std::int64_t writtenChangeCount,
                        const ClipboardRestorePlan& plan) {
    if (pasteboard.changeCount() == writtenChangeCount) {
        ClipboardSnapshotter::applyRestorePlan(plan, pasteboard);
    }
}

bool restoresSomething(const ClipboardRestorePlan& plan) {
    return std::holds_alternative<restore_plan::Restore>(plan) ||
           std::holds_alternative<restore_plan::ClearIfEmpty>(plan);
}

// Holds only the pasteboard and its own state: once cancelled it touches neither, so the
// controller may be gone by the time it wakes up.
Task<void> restoreLater(Pasteboard& pasteboard, std::shared_ptr<PendingRestore> pending) {
    co_await sleep(PasteController::restoreDelay);
    // Named first (see the g++ 12 note in core/async/task.h).
    const bool cancelled = co_await isCancelled();
    if (cancelled) co_return;
    restoreIfStillOurs(pasteboard, pending->writtenChangeCount, pending->plan);
    pending->done = true;
    pending->task = {};
}

// Keys the user may still hold; lock states (Caps Lock) do not count.
constexpr std::uint64_t heldModifierMask =
    modifier_flag::shift | modifier_flag::control | modifier_flag::option | modifier_flag::command |
    modifier_flag::function | modifier_flag::leftCommand | modifier_flag::rightCommand |
    modifier_flag::leftOption | modifier_flag::rightOption;

std::optional<FocusSnapshot> snapshotOf(const std::optional<FocusContext>& context) {
    if (!context) return std::nullopt;
    return context->snapshot;
}

}  // namespace

std::string_view pasteResultName(PasteResult result) {
    switch (result) {
        case PasteResult::skippedFocusChanged: return "skippedFocusChanged";
        case PasteResult::copiedFocusChanged: return "copiedFocusChanged";
        case PasteResult::pasted: return "pasted";
        case PasteResult::copiedAccessibilityMissing: return "copiedAccessibilityMissing";
        case PasteResult::copiedKeystrokeFailed: return "copiedKeystrokeFailed";
        case PasteResult::clipboardWriteFailed: return "clipboardWriteFailed";
        case PasteResult::secureInputActive: return "secureInputActive";
        case PasteResult::skippedToProtectClipboard: return "skippedToProtectClipboard";
        case PasteResult::skippedClipboardChanged: return "skippedClipboardChanged";
        case PasteResult::cancelled: return "cancelled";
    }
    return "unknown";
}

// ---- RestoreChannel -------------------------------------------------------------------------

PasteController::RestoreChannel::~RestoreChannel() { cancelPending(); }

bool PasteController::RestoreChannel::hasPending() const { return pending_ && !pending_->done; }

bool PasteController::RestoreChannel::holdsOurPendingWrite() const {
    return hasPending() && pasteboard_->changeCount() == pending_->writtenChangeCount;
}

std::optional<ClipboardRestorePlan> PasteController::RestoreChannel::planForPaste(
    bool restoreClipboard) const {
    // Still our previous dictation: what that one would have put back is the user's.
    if (holdsOurPendingWrite()) {
        if (!restoreClipboard) return restore_plan::NotRequested{};
        return pending_->plan;
    }
    if (!restoreClipboard) return restore_plan::NotRequested{};
    if (ClipboardSnapshotter::isEmpty(*pasteboard_)) return restore_plan::ClearIfEmpty{};
    if (auto snapshot = ClipboardSnapshotter::captureSnapshot(*pasteboard_)) {
        return restore_plan::Restore{std::move(*snapshot)};
    }
    return std::nullopt;
}

void PasteController::RestoreChannel::cancelPending() {
    if (!pending_) return;
    pending_->task.cancel();
    pending_.reset();
}

void PasteController::RestoreChannel::restoreNow() {
    if (!hasPending()) return;
    restoreIfStillOurs(*pasteboard_, pending_->writtenChangeCount, pending_->plan);
    cancelPending();
}

void PasteController::RestoreChannel::schedule(Executor& executor, std::int64_t writtenChangeCount,
                                               ClipboardRestorePlan plan) {
    cancelPending();
    if (!restoresSomething(plan)) return;
    pending_ = std::make_shared<PendingRestore>();
    pending_->writtenChangeCount = writtenChangeCount;
    pending_->plan = std::move(plan);
    pending_->task = spawn(executor, restoreLater(*pasteboard_, pending_));
}

// ---- PasteController -------------------------------------------------------------------------

PasteController::PasteController(Executor& main, Pasteboard& clipboard, Pasteboard* primarySelection,
                                 SecureInput& secureInput, Accessibility& accessibility, KeySynthesizer& keys)
    : main_(main),
      clipboard_(clipboard),
      primarySelection_(primarySelection),
      secureInput_(secureInput),
      accessibility_(accessibility),
      keys_(keys),
      clipboardRestore_(&clipboard),
      primaryRestore_(primarySelection) {}

PasteController::~PasteController() = default;

std::optional<FocusContext> PasteController::captureFocusContext() {
    return nupo::captureFocusContext(accessibility_);
}

bool PasteController::hasPendingRestore() const {
    return clipboardRestore_.hasPending() || primaryRestore_.hasPending();
}

void PasteController::restorePendingNow() {
    clipboardRestore_.restoreNow();
    primaryRestore_.restoreNow();
}

bool PasteController::modifiersHeld() { return (keys_.heldModifierFlags() & heldModifierMask) != 0; }

Task<bool> PasteController::waitForReleasedModifiers() {
    const Instant start = main_.now();
    while (modifiersHeld()) {
        if (main_.now() - start >= modifierReleaseTimeout) co_return false;
        co_await sleep(modifierPollInterval);
    }
    co_return true;
}

Task<PasteController::SendKeyResult> PasteController::sendCommandV(PasteKeystroke keystroke) {
    const bool cancelledBefore = co_await isCancelled();
    if (cancelledBefore) co_return SendKeyResult::cancelled;
    const std::unique_ptr<KeyEventSource> source = keys_.makePrivateEventSource();
    std::unique_ptr<KeyEvent> down;
    std::unique_ptr<KeyEvent> up;
    if (source) {
        down = source->makeKeyboardEvent(keystroke.keyCode, true);
        up = source->makeKeyboardEvent(keystroke.keyCode, false);
    }
    if (!source || !down || !up) co_return SendKeyResult::failed;
    down->setFlags(keystroke.flags);
    up->setFlags(keystroke.flags);
    const bool cancelledNow = co_await isCancelled();
    if (cancelledNow) co_return SendKeyResult::cancelled;

    if (!keys_.post(*down)) co_return SendKeyResult::failed;
    // Once the key is down it must come up again, cancelled or not.
    try {
        co_await sleep(keyHold);
    } catch (const CancellationError&) {
    }
    // The key-down has done the paste; a refused key-up changes nothing about that.
    static_cast<void>(keys_.post(*up));
    co_return SendKeyResult::sent;
}

PasteResult PasteController::fallBack(std::string_view text, bool restoreClipboard) {
    // Nothing written yet. Only an empty clipboard (or one the user does not want back) may
    // give way to the text for a paste by hand; secrets and our own text stay as they are.
    if (ClipboardSnapshotter::containsExcludedTypes(clipboard_) ||
        (restoreClipboard && !ClipboardSnapshotter::isEmpty(clipboard_))) {
        return PasteResult::skippedFocusChanged;
    }
    clipboardRestore_.cancelPending();
    if (!ClipboardSnapshotter::writeCurrentHostOnlyString(text, clipboard_)) {
        return PasteResult::skippedFocusChanged;
    }
    return PasteResult::copiedFocusChanged;
}

Task<PasteResult> PasteController::paste(std::string text, bool restoreClipboard,
                                         std::optional<FocusContext> expectedFocus) {
    const bool cancelledBefore = co_await isCancelled();
    if (cancelledBefore) co_return PasteResult::cancelled;
    if (secureInput_.isSecureEventInputEnabled()) co_return PasteResult::secureInputActive;

    const bool trusted = accessibility_.isProcessTrusted();
    const std::optional<FrontmostApplication> frontmost = accessibility_.frontmostApplication();
    const std::optional<FocusContext> focusBefore = captureFocusContext();

    // The focus gate, before anything is written.
    bool focusStayed = false;
    if (trusted) {
        focusStayed = expectedFocus && expectedFocus->evaluateTransition(focusBefore) == FocusDecision::allow;
    } else {
        // Without trust only the processes can be compared.
        focusStayed =
            !expectedFocus || FocusPolicy::evaluate(expectedFocus->snapshot, snapshotOf(focusBefore),
                                                    std::nullopt, std::nullopt) == FocusDecision::allow;
    }
    if (!focusStayed) co_return fallBack(text, restoreClipboard);

    const PasteKeystroke keystroke = pasteKeystrokeFor(frontmost ? frontmost->windowClass : "");
    Pasteboard* const primary = trusted && keystroke.viaPrimarySelection ? primarySelection_ : nullptr;

    const std::optional<ClipboardRestorePlan> plan = clipboardRestore_.planForPaste(restoreClipboard);
    if (!plan) co_return PasteResult::skippedToProtectClipboard;
    std::optional<ClipboardRestorePlan> primaryPlan;
    if (primary) {
        primaryPlan = primaryRestore_.planForPaste(restoreClipboard);
        if (!primaryPlan) co_return PasteResult::skippedToProtectClipboard;
    }

    clipboardRestore_.cancelPending();
    const std::optional<std::int64_t> written =
        ClipboardSnapshotter::writeCurrentHostOnlyString(text, clipboard_);
    if (!written) co_return PasteResult::clipboardWriteFailed;
    if (!trusted) co_return PasteResult::copiedAccessibilityMissing;
    // A terminal that pastes PRIMARY, on a platform without it: no key would bring the text.
    if (keystroke.viaPrimarySelection && !primary) co_return PasteResult::copiedKeystrokeFailed;

    std::optional<std::int64_t> primaryWritten;
    if (primary) {
        primaryRestore_.cancelPending();
        primaryWritten = ClipboardSnapshotter::writeCurrentHostOnlyString(text, *primary);
        if (!primaryWritten) co_return PasteResult::copiedKeystrokeFailed;
    }
    auto restorePrimary = [&] {
        if (primary) restoreIfStillOurs(*primary, *primaryWritten, *primaryPlan);
    };
    auto restoreBoth = [&] {
        restoreIfStillOurs(clipboard_, *written, *plan);
        restorePrimary();
    };

    bool cancelled = false;
    bool modifiersReleased = true;
    try {
        co_await sleep(settleDelay);
        modifiersReleased = co_await waitForReleasedModifiers();
    } catch (const CancellationError&) {
        cancelled = true;
    }
    if (!cancelled) {
        const bool cancelledNow = co_await isCancelled();
        cancelled = cancelledNow;
    }
    if (cancelled) {
        restoreBoth();
        co_return PasteResult::cancelled;
    }
    if (secureInput_.isSecureEventInputEnabled()) {
        restoreBoth();
        co_return PasteResult::secureInputActive;
    }

    // From here to the key-down nothing suspends: what was checked is what gets pasted.
    const std::optional<FocusContext> focusNow = captureFocusContext();
    if (expectedFocus->evaluateTransition(focusNow) != FocusDecision::allow) {
        restorePrimary();
        const bool stillOurs = clipboard_.changeCount() == *written;
        if (restoreClipboard && stillOurs) {
            ClipboardSnapshotter::applyRestorePlan(*plan, clipboard_);
            co_return PasteResult::skippedFocusChanged;
        }
        co_return stillOurs ? PasteResult::copiedFocusChanged : PasteResult::skippedFocusChanged;
    }
    if (clipboard_.changeCount() != *written) {
        restorePrimary();
        co_return PasteResult::skippedClipboardChanged;
    }
    if (primary && primary->changeCount() != *primaryWritten) {
        // Someone selected text meanwhile: Shift+Insert would paste that.
        restoreIfStillOurs(clipboard_, *written, *plan);
        co_return PasteResult::skippedClipboardChanged;
    }
    if (!modifiersReleased) {
        // Typing now would send another shortcut; the text waits on the clipboard.
        restorePrimary();
        co_return PasteResult::copiedKeystrokeFailed;
    }

    const SendKeyResult sent = co_await sendCommandV(keystroke);
    switch (sent) {
        case SendKeyResult::cancelled: restoreBoth(); co_return PasteResult::cancelled;
        case SendKeyResult::failed: restorePrimary(); co_return PasteResult::copiedKeystrokeFailed;
        case SendKeyResult::sent: break;
    }
    clipboardRestore_.schedule(main_, *written, *plan);
    if (primary) primaryRestore_.schedule(main_, *primaryWritten, *primaryPlan);
    co_return PasteResult::pasted;
}

}  // namespace nupo
