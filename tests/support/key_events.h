#pragma once
// For the tests that compare key events: readable failure messages, short names for the
// modifier flags, and the flags-changed event they write most.

#include <cstdint>
#include <ostream>

#include "app/ports/desktop_events.h"

namespace nupo {

inline void PrintTo(const DesktopEvent& e, std::ostream* os) {
    *os << "{type " << static_cast<int>(e.type) << ", key " << e.keyCode << ", flags 0x" << std::hex
        << e.modifierFlags << std::dec << "}";
}

namespace key_events {

inline constexpr std::uint64_t C = modifier_flag::command;
inline constexpr std::uint64_t LC = modifier_flag::leftCommand;
inline constexpr std::uint64_t RC = modifier_flag::rightCommand;
inline constexpr std::uint64_t O = modifier_flag::option;
inline constexpr std::uint64_t LO = modifier_flag::leftOption;
inline constexpr std::uint64_t RO = modifier_flag::rightOption;
inline constexpr std::uint64_t F = modifier_flag::function;
inline constexpr std::uint64_t S = modifier_flag::shift;
inline constexpr std::uint64_t Ct = modifier_flag::control;

inline DesktopEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    return {DesktopEventType::flagsChanged, keyCode, flags};
}

}  // namespace key_events
}  // namespace nupo
