#pragma once
// What the panel icon and its menu show, as pure functions of the controller's state: the
// icon per phase, the status menu as it is rebuilt at each opening, the history lines, and the
// application's main menu.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/menu.h"
#include "app/ports/status_item.h"
#include "core/model/app_phase.h"
#include "core/model/dictation_mode.h"
#include "core/model/trigger_key.h"

namespace nupo {

// Everything the status menu reads, taken afresh when it opens.
struct StatusMenuState {
    TriggerKey triggerKey = TriggerKey::rightCommand;
    bool enablePolish = true;
    bool otherEditionRunning = false;
    // The microphone is not authorised or accessibility is not trusted.
    bool permissionsMissing = false;
    bool hasFailedAudio = false;
    DictationMode failedDictationMode = DictationMode::normal;
    bool isProcessing = false;
    // The history's final texts, newest first.
    std::vector<std::string> historyTexts;

    bool operator==(const StatusMenuState&) const = default;
};

struct StatusMenu {
    static constexpr std::size_t listedHistoryItems = 5;
    static constexpr std::size_t historyTitleCharacters = 28;
    static constexpr std::string_view iconDescription = "nupo 2";

    static StatusSymbol symbolFor(const AppPhase& phase);
    static StatusImage imageFor(const AppPhase& phase);

    // The menu items, in order.
    static std::vector<MenuItem> buildItems(const StatusMenuState& state);

    // A history text on one line: every line break becomes a space, the ends are trimmed, and
    // more than 28 characters are cut to 28 followed by "…".
    static std::string shortenedHistoryText(std::string_view finalText);

    // "操作: 右 Super キーを押しながら話す" and "英語モード: Shift + 右 Super を押しながら話す".
    static std::string operationLine(TriggerKey key);
    static std::string englishModeLine(TriggerKey key);
};

struct MainMenu {
    // The application menu ("nupo 2") and the edit menu ("編集").
    static std::vector<MenuItem> buildItems();
};

}  // namespace nupo
