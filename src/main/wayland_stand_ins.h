#pragma once
// What a Wayland session gets where the desktop has no way for a need, so the program still
// starts and works as far as it can: no synthetic keys (a dictation ends copied but not
// pasted), and a clipboard that refuses everything where none can be reached.

#include <memory>

#include "app/ports/key_synthesizer.h"
#include "core/clipboard/pasteboard.h"

namespace nupo {

class NoKeySynthesizer final : public KeySynthesizer {
public:
    std::unique_ptr<KeyEventSource> makePrivateEventSource() override { return nullptr; }
    bool post(const KeyEvent&) override { return false; }
    std::uint64_t heldModifierFlags() override { return 0; }
};

// A desktop with no clipboard we can reach: nothing to read, every write refused.
class UnavailablePasteboard final : public Pasteboard {
public:
    std::optional<std::vector<std::unique_ptr<PasteboardItem>>> items() const override {
        return std::nullopt;
    }
    void clearForCurrentHost() override {}
    bool write(const std::vector<NewPasteboardItem>&) override { return false; }
    std::int64_t changeCount() const override { return 0; }
    std::string plainTextType() const override { return "text/plain;charset=utf-8"; }
};

}  // namespace nupo
