#pragma once
// What the HUD and the status icon show.

#include <string>
#include <variant>

#include "core/model/dictation_mode.h"

namespace nupo {

namespace phase {

struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Recording {
    double elapsed = 0.0;  // seconds
    float level = 0.0f;    // input level
    DictationMode mode = DictationMode::normal;
    bool operator==(const Recording&) const = default;
};
struct Transcribing {
    DictationMode mode = DictationMode::normal;
    bool operator==(const Transcribing&) const = default;
};
struct Polishing {
    DictationMode mode = DictationMode::normal;
    bool operator==(const Polishing&) const = default;
};
struct Done {
    std::string message;
    bool operator==(const Done&) const = default;
};
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

}  // namespace phase

// Idle comes first so that a default-constructed phase is the initial one. Equality compares
// the case and then every value (floats numerically, texts byte for byte).
using AppPhase = std::variant<phase::Idle, phase::Recording, phase::Transcribing, phase::Polishing,
                              phase::Done, phase::Error>;

}  // namespace nupo
