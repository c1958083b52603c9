#pragma once
// A sound output that plays nothing and keeps what it was asked: the bytes of every sound
// requested (also refused ones), and each sound's volume changes, plays and stops in order.
// Tests can make it refuse bytes.
//
// Sounds it makes point back at it, so it must outlive them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include "app/ports/sound_output.h"

namespace nupo::fake {

struct SoundEvent {
    enum class Kind : std::uint8_t { made, setVolume, play, stop, destroyed };
    Kind kind = Kind::made;
    std::size_t sound = 0;  // index into sounds()
    float volume = 0.0f;    // setVolume only

    bool operator==(const SoundEvent&) const = default;
};

// Readable test failures.
inline void PrintTo(const SoundEvent& event, std::ostream* out) {
    static constexpr const char* names[] = {"made", "setVolume", "play", "stop", "destroyed"};
    *out << names[static_cast<int>(event.kind)] << "(" << event.sound;
    if (event.kind == SoundEvent::Kind::setVolume) *out << ", " << event.volume;
    *out << ")";
}

// One makeSound() call.
struct SoundRequest {
    std::vector<std::uint8_t> bytes;
    bool accepted = false;
    std::size_t sound = 0;  // index into sounds() when accepted
};

struct FakeSoundRecord {
    std::vector<std::uint8_t> bytes;
    std::vector<float> volumes;
    int plays = 0;
    int stops = 0;
    bool playing = false;  // played and not stopped since
    bool destroyed = false;
};

class FakeSoundOutput final : public SoundOutput {
public:
    // ---- Script ---------------------------------------------------------------------------

    // Every makeSound() answers nullptr.
    bool refusesBytes = false;
    // When set, decides instead of refusesBytes: true accepts.
    std::function<bool(std::span<const std::uint8_t>)> accepts;

    // ---- Record ---------------------------------------------------------------------------

    std::vector<SoundRequest> requests;
    std::vector<SoundEvent> events;
    const std::vector<FakeSoundRecord>& sounds() const noexcept { return sounds_; }
    // Sounds playing now.
    int playingCount() const;

    // ---- SoundOutput ----------------------------------------------------------------------

    std::unique_ptr<Sound> makeSound(std::span<const std::uint8_t> wav) override;

private:
    class FakeSound;
    friend class FakeSound;

    std::vector<FakeSoundRecord> sounds_;
};

}  // namespace nupo::fake
