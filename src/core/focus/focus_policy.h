#pragma once
// Where the keyboard focus was when a recording started, and whether a later look at the
// focus still points at the same place. Pure comparison; the capture lives in the platform layer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace nupo {

struct FocusSnapshot {
    std::int32_t appPID = 0;
    // Identity hash of the focused window's accessible object.
    std::optional<std::size_t> windowToken;
    std::optional<std::string> windowTitle;
    // Identity hash of the focused element's accessible object.
    std::optional<std::size_t> elementToken;
    std::optional<std::string> elementRole;
    std::optional<std::string> elementSubrole;
    std::optional<std::string> elementIdentifier;
    std::optional<bool> isEditable;
    bool hasAccessibility = false;

    // Texts compare under canonical equivalence, everything else exactly.
    friend bool operator==(const FocusSnapshot& a, const FocusSnapshot& b);
};

enum class FocusDecision {
    allow,
    moved,
    uncertain,
    notEditable,
};

struct FocusPolicy {
    // The element comparisons are the platform's direct identity tests of the live objects,
    // absent when no such test was possible; the tokens in the snapshots stand in for them then.
    static FocusDecision evaluate(const std::optional<FocusSnapshot>& initial,
                                  const std::optional<FocusSnapshot>& current,
                                  std::optional<bool> windowElementsEqual,
                                  std::optional<bool> focusedElementsEqual);
};

}  // namespace nupo
