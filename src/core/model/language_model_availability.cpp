#include "core/model/language_model_availability.h"

#include "core/model/overloaded.h"

namespace nupo {

bool isAvailable(const LanguageModelAvailability& availability) noexcept {
    return std::holds_alternative<availability::Available>(availability);
}

std::string statusDescription(const LanguageModelAvailability& value) {
    return std::visit(
        Overloaded{
            [](const availability::Available&) -> std::string {
                return "利用可能（ローカル AI が準備できています）";
            },
            [](const availability::DeviceNotEligible&) -> std::string {
                return "この PC はローカル言語モデルに対応していません（言語モデルを動かせるだけの"
                       "メモリを搭載した PC が必要です）。";
            },
            [](const availability::NotEnabled&) -> std::string {
                return "ローカル言語モデルがオフになっています。llama-server や Ollama などの"
                       "ローカル言語モデルのサーバーを起動してからもう一度お試しください。";
            },
            [](const availability::ModelNotReady&) -> std::string {
                return "ローカル言語モデルを準備中です。しばらく待ってからもう一度お試しください。";
            },
            [](const availability::Unavailable& unavailable) -> std::string {
                if (unavailable.reason.empty()) return "ローカル AI を利用できません。";
                return "ローカル AI を利用できません（" + unavailable.reason + "）。";
            },
        },
        value);
}

}  // namespace nupo
