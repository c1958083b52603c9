// Stored settings documents and history records on arbitrary bytes: decoding never crashes or
// throws, and whatever decodes survives being written out and read again unchanged.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/app_settings.h"
#include "core/model/history_item.h"
#include "core/text/text.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkHistoryRecord(const nlohmann::json& record) {
    const auto item = nupo::HistoryItem::fromRecord(record);
    if (!item) {
        return;
    }
    // Once read, the record carries an id and a time, so the next read is exact.
    const nlohmann::json written = item->toRecord();
    check(nupo::HistoryItem::fromRecord(written) == item);
    check(nupo::HistoryItem::fromRecord(nlohmann::json::parse(written.dump())) == item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto settings = nupo::AppSettings::decode(input);
    if (settings) {
        check(nupo::text::isValidUtf8(input));
        const auto encoded = settings->encode();
        check(encoded.has_value() == std::isfinite(settings->minRecordingSeconds));
        if (encoded) {
            check(nupo::AppSettings::decode(*encoded) == settings);
        }
    }

    const nlohmann::json document = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        check(!settings);
        return 0;
    }
    // decode is fromJson over the parsed bytes, with UTF-8 checked first.
    if (nupo::text::isValidUtf8(input)) {
        check(nupo::AppSettings::fromJson(document) == settings);
    }

    checkHistoryRecord(document);
    if (document.is_object() || document.is_array()) {
        for (const auto& member : document) {
            checkHistoryRecord(member);
        }
    }
    return 0;
}
