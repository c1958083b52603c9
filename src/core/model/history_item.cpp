#include "core/model/history_item.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace nupo {

namespace chr = std::chrono;
using Clock = chr::system_clock;

namespace {

std::string formatTimestamp(Clock::time_point time) {
    auto nanos = chr::duration_cast<chr::nanoseconds>(time.time_since_epoch());
    auto day = chr::floor<chr::days>(chr::sys_time<chr::nanoseconds>(nanos));
    chr::year_month_day date{day};
    chr::hh_mm_ss<chr::nanoseconds> clock{nanos - day.time_since_epoch()};

    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string result = text;
    auto fraction = static_cast<long long>(clock.subseconds().count());
    if (fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%09lld", fraction);
        std::string part = digits;
        while (part.back() == '0') part.pop_back();
        result += part;
    }
    result += 'Z';
    return result;
}

// Whole seconds since the epoch plus nanoseconds into a time point, if representable.
std::optional<Clock::time_point> makeTimePoint(std::int64_t seconds, std::int64_t nanos) {
    using Limits = std::numeric_limits<Clock::duration::rep>;
    constexpr auto perSecond = chr::duration_cast<Clock::duration>(chr::seconds(1)).count();
    // Stay well inside the clock's range so that the arithmetic below cannot overflow.
    if (seconds > Limits::max() / perSecond - 1 || seconds < Limits::min() / perSecond + 1) {
        return std::nullopt;
    }
    return Clock::time_point(chr::duration_cast<Clock::duration>(chr::seconds(seconds)) +
                             chr::duration_cast<Clock::duration>(chr::nanoseconds(nanos)));
}

bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char a, char b = '\0') {
    if (pos >= text.size() || (text[pos] != a && (b == '\0' || text[pos] != b))) return false;
    ++pos;
    return true;
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM).
std::optional<Clock::time_point> parseTimestamp(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T', 't') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    chr::year_month_day date{chr::year(year), chr::month(static_cast<unsigned>(month)),
                             chr::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

    std::int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
    }

    std::int64_t offsetSeconds = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, ':') ||
            !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    std::int64_t seconds = chr::sys_days(date).time_since_epoch().count() * 86400LL + hour * 3600LL +
                           minute * 60LL + second - offsetSeconds;
    return makeTimePoint(seconds, nanos);
}

std::optional<Clock::time_point> timestampFromSeconds(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double whole = std::floor(value);
    if (whole > 9.0e15 || whole < -9.0e15) return std::nullopt;
    auto nanos = static_cast<std::int64_t>(std::llround((value - whole) * 1e9));
    return makeTimePoint(static_cast<std::int64_t>(whole), nanos);
}

}  // namespace

nlohmann::json HistoryItem::toRecord() const {
    return nlohmann::json{
        {"id", id.toString()},    {"timestamp", formatTimestamp(timestamp)}, {"rawText", rawText},
        {"finalText", finalText}, {"mode", std::string(rawValue(mode))},     {"wasPolished", wasPolished},
    };
}

std::optional<HistoryItem> HistoryItem::fromRecord(const nlohmann::json& record) {
    if (!record.is_object()) return std::nullopt;
    auto present = [&](const char* key) -> const nlohmann::json* {
        auto found = record.find(key);
        if (found == record.end() || found->is_null()) return nullptr;
        return &*found;
    };

    HistoryItem item;

    const nlohmann::json* raw = present("rawText");
    const nlohmann::json* final = present("finalText");
    if (!raw || !raw->is_string() || !final || !final->is_string()) return std::nullopt;
    item.rawText = raw->get<std::string>();
    item.finalText = final->get<std::string>();

    if (const nlohmann::json* value = present("id")) {
        if (!value->is_string()) return std::nullopt;
        auto parsed = Uuid::parse(value->get_ref<const std::string&>());
        if (!parsed) return std::nullopt;
        item.id = *parsed;
    } else {
        item.id = Uuid::random();
    }

    if (const nlohmann::json* value = present("timestamp")) {
        std::optional<Clock::time_point> parsed;
        if (value->is_string()) {
            parsed = parseTimestamp(value->get_ref<const std::string&>());
        } else if (value->is_number()) {
            parsed = timestampFromSeconds(value->get<double>());
        }
        if (!parsed) return std::nullopt;
        item.timestamp = *parsed;
    } else {
        item.timestamp = Clock::now();
    }

    if (const nlohmann::json* value = present("mode")) {
        if (!value->is_string()) return std::nullopt;
        auto parsed = fromRawValue<DictationMode>(value->get_ref<const std::string&>());
        if (!parsed) return std::nullopt;
        item.mode = *parsed;
    }

    if (const nlohmann::json* value = present("wasPolished")) {
        if (!value->is_boolean()) return std::nullopt;
        item.wasPolished = value->get<bool>();
    }
    return item;
}

}  // namespace nupo
