#include "platform/fake/fake_key_synthesizer.h"

#include <iterator>

namespace nupo::fake {

class FakeKeySynthesizer::Event final : public KeyEvent {
public:
    Event(std::uint16_t keyCode, bool keyDown) : keyCode_(keyCode), keyDown_(keyDown) {}

    void setFlags(std::uint64_t modifierFlags) override { flags_ = modifierFlags; }

    std::uint16_t keyCode_;
    bool keyDown_;
    // Events of a private source carry none of the modifiers the user holds.
    std::uint64_t flags_ = 0;
};

class FakeKeySynthesizer::Source final : public KeyEventSource {
public:
    explicit Source(FakeKeySynthesizer& owner) : owner_(owner) {}

    std::unique_ptr<KeyEvent> makeKeyboardEvent(std::uint16_t keyCode, bool keyDown) override {
        if (keyDown ? owner_.keyDownCreationFails : owner_.keyUpCreationFails) {
            return nullptr;
        }
        ++owner_.eventsMade;
        return std::make_unique<Event>(keyCode, keyDown);
    }

private:
    FakeKeySynthesizer& owner_;
};

std::unique_ptr<KeyEventSource> FakeKeySynthesizer::makePrivateEventSource() {
    if (sourceCreationFails) {
        return nullptr;
    }
    ++sourcesMade;
    return std::make_unique<Source>(*this);
}

bool FakeKeySynthesizer::post(const KeyEvent& event) {
    const auto* fake = dynamic_cast<const Event*>(&event);
    if (!fake || (fake->keyDown_ ? keyDownPostRefused : keyUpPostRefused)) {
        ++refusedPosts;
        return false;
    }
    const PostedKey key{fake->keyCode_, fake->keyDown_, fake->flags_, clock_.now()};
    posted_.push_back(key);
    if (onPost) {
        onPost(key);
    }
    return true;
}

std::uint64_t FakeKeySynthesizer::heldModifierFlags() {
    ++heldModifierQueries;
    const auto it = heldTimeline_.upper_bound(clock_.now());
    if (it == heldTimeline_.begin()) {
        return 0;
    }
    return std::prev(it)->second;
}

}  // namespace nupo::fake
