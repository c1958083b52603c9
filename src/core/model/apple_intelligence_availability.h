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
struct AppleIntelligenceNotEnabled {
    bool operator==(const AppleIntelligenceNotEnabled&) const = default;
};
struct ModelNotReady {
    bool operator==(const ModelNotReady&) const = default;
};

}  // namespace availability

using AppleIntelligenceAvailability =
    std::variant<availability::Unavailable, availability::Available,
                 availability::DeviceNotEligible, availability::AppleIntelligenceNotEnabled,
                 availability::ModelNotReady>;

// True for `available` only.
bool isAvailable(const AppleIntelligenceAvailability& availability) noexcept;
// Shown in the settings window and used as the pipeline's message when English mode cannot run.
std::string statusDescription(const AppleIntelligenceAvailability& availability);

}  // namespace nupo
