#pragma once
// AT-SPI roles and states in the vocabulary the focus capture reads ("AXTextField",
// "AXSecureTextField", "AXButton"). One table, so that the role, the subrole and whether an
// element takes text always agree for the same element.

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace nupo {

// An AT-SPI state set as the 64 bits GetState answers.
using AtspiStateBits = std::uint64_t;

constexpr AtspiStateBits atspiStateBit(AtspiStateType state) noexcept {
    return AtspiStateBits{1} << static_cast<unsigned>(state);
}

constexpr bool hasAtspiState(AtspiStateBits states, AtspiStateType state) noexcept {
    return (states & atspiStateBit(state)) != 0;
}

struct AxRoleDescription {
    std::string_view role;
    std::optional<std::string_view> subrole;
    // Whether the element takes typed text, when its role and states tell; nullopt when they
    // do not (a terminal, a canvas, a role we do not know), so that the caller keeps looking.
    std::optional<bool> editable;

    bool operator==(const AxRoleDescription&) const = default;
};

// The AX role, subrole and editability of an element with this AT-SPI role and state set.
// Unknown roles are "AXUnknown".
AxRoleDescription describeAtspiElement(AtspiRole role, AtspiStateBits states) noexcept;

// The element accepts edits: EDITABLE and not READ_ONLY.
bool atspiStatesEditable(AtspiStateBits states) noexcept;

// Enabled for input: ENABLED or SENSITIVE (toolkits set one or both).
bool atspiStatesEnabled(AtspiStateBits states) noexcept;

}  // namespace nupo
