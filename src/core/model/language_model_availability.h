#pragma once
// Whether the on-device language model can be used, with the sentence that explains it.

#include <string>
#include <variant>

namespace nupo {

namespace availability {

struct Unavailable {
    std::string reason;  // may be empty
    bool operator==(const Unavailable&) const = default;
};
struct Available {
    bool operator==(const Available&) const = default;
};
struct DeviceNotEligible {
    bool operator==(const DeviceNotEligible&) const = default;
};
struct NotEnabled {
    bool operator==(const NotEnabled&) const = default;
};
struct ModelNotReady {
    bool operator==(const ModelNotReady&) const = default;
};

}  // namespace availability

using LanguageModelAvailability =
    std::variant<availability::Unavailable, availability::Available, availability::DeviceNotEligible,
                 availability::NotEnabled, availability::ModelNotReady>;

// True for `available` only.
bool isAvailable(const LanguageModelAvailability& availability) noexcept;
// Shown in the settings window and used as the pipeline's message when English mode cannot run.
std::string statusDescription(const LanguageModelAvailability& availability);

}  // namespace nupo
