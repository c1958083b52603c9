#pragma once
// One finished dictation in the in-memory history.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/model/dictation_mode.h"
#include "core/model/uuid.h"

namespace nupo {

struct HistoryItem {
    Uuid id;
    std::chrono::system_clock::time_point timestamp;
    std::string rawText;    // the recogniser's transcript after trimming
    std::string finalText;  // the text that was inserted (or offered)
    DictationMode mode = DictationMode::normal;
    bool wasPolished = false;

    bool operator==(const HistoryItem&) const = default;

    // Keyed record form: an object with "id" (UUID text), "timestamp" (RFC 3339 UTC text with
    // up to nanoseconds, e.g. "2025-03-01T09:30:00.25Z"), "rawText", "finalText", "mode" (raw
    // value) and "wasPolished".
    nlohmann::json toRecord() const;
    // Tolerant read: a missing or null "id" gives a fresh UUID, "timestamp" the current time,
    // "mode" normal, "wasPolished" false. "rawText" and "finalText" must be strings. A present
    // value of the wrong type or form fails the whole read (nullopt). Extra keys are ignored.
    // Timestamps are also accepted as a number of seconds since the Unix epoch or with a
    // numeric UTC offset.
    static std::optional<HistoryItem> fromRecord(const nlohmann::json& record);
};

}  // namespace nupo
