#pragma once
// Readable names in test failure messages.

#include <ostream>

#include "app/paste/paste_controller.h"
#include "core/focus/focus_policy.h"

namespace nupo {

inline void PrintTo(FocusDecision decision, std::ostream* os) {
    static const char* const names[] = {"allow", "moved", "uncertain", "notEditable"};
    *os << names[static_cast<int>(decision)];
}

inline void PrintTo(PasteResult result, std::ostream* os) { *os << pasteResultName(result); }

}  // namespace nupo
