#pragma once
// A key synthesizer that records what it is asked to post, each key as a typed value with the
// executor's time, and fails on request: no event source, no key-down or key-up event, a
// refused post. The modifiers the user holds follow a script over time.
//
// Single-threaded: used on the executor of the code under test, which must outlive it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/ports/key_synthesizer.h"
#include "core/async/executor.h"
#include "core/model/instant.h"

namespace nupo::fake {

struct PostedKey {
    std::uint16_t keyCode = 0;
    bool keyDown = true;
    std::uint64_t flags = 0;
    Instant at{};

    bool operator==(const PostedKey&) const = default;
};

class FakeKeySynthesizer final : public KeySynthesizer {
public:
    explicit FakeKeySynthesizer(const Executor& clock) : clock_(clock) {}

    // ---- Script -------------------------------------------------------------------------------
    bool sourceCreationFails = false;
    bool keyDownCreationFails = false;
    bool keyUpCreationFails = false;
    bool keyDownPostRefused = false;
    bool keyUpPostRefused = false;
    // Runs right after a key has been posted (not for refused posts), e.g. to look at the
    // clipboard at the instant the target application would read it.
    std::function<void(const PostedKey&)> onPost;

    // From `from` on (until a later entry), the user holds `flags`. Before the first entry
    // nothing is held.
    void holdModifiers(Instant from, std::uint64_t flags) { heldTimeline_[from] = flags; }

    // ---- Record -------------------------------------------------------------------------------
    const std::vector<PostedKey>& posted() const { return posted_; }
    int sourcesMade = 0;
    int eventsMade = 0;
    int refusedPosts = 0;
    int heldModifierQueries = 0;

    // ---- KeySynthesizer -----------------------------------------------------------------------
    std::unique_ptr<KeyEventSource> makePrivateEventSource() override;
    bool post(const KeyEvent& event) override;
    std::uint64_t heldModifierFlags() override;

private:
    class Source;
    class Event;

    const Executor& clock_;
    std::map<Instant, std::uint64_t> heldTimeline_;
    std::vector<PostedKey> posted_;
};

}  // namespace nupo::fake
