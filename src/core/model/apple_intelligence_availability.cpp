#include "core/model/apple_intelligence_availability.h"

#include "core/model/overloaded.h"

namespace nupo {

bool isAvailable(const AppleIntelligenceAvailability& availability) noexcept {
    return std::holds_alternative<availability::Available>(availability);
}

std::string statusDescription(const AppleIntelligenceAvailability& value) {
    return std::visit(
        Overloaded{
            [](const availability::Available&) -> std::string {
                return "利用可能（Mac 内蔵 AI が準備できています）";
            },
            [](const availability::DeviceNotEligible&) -> std::string {
                return "この Mac は Apple Intelligence に対応していません（Apple Silicon 搭載 Mac "
                       "が必要です）。";
            },
            [](const availability::AppleIntelligenceNotEnabled&) -> std::string {
                return "システム設定で Apple Intelligence がオフになっています。「システム設定」→"
                       "「Apple Intelligence と Siri」からオンにしてください。";
            },
            [](const availability::ModelNotReady&) -> std::string {
                return "Apple Intelligence のモデルを準備中です。しばらく待ってからもう一度お試し"
                       "ください。";
            },
            [](const availability::Unavailable& unavailable) -> std::string {
                if (unavailable.reason.empty()) return "Mac 内蔵 AI を利用できません。";
                return "Mac 内蔵 AI を利用できません（" + unavailable.reason + "）。";
            },
        },
        value);
}

}  // namespace nupo
