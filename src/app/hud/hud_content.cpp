#include "app/hud/hud_content.h"

#include <cstdio>
#include <limits>

#include "core/model/overloaded.h"

namespace nupo {

namespace {

using hud_element::Badge;
using hud_element::Dot;
using hud_element::Label;
using hud_element::LevelBars;
using hud_element::Spinner;
using hud_element::Symbol;
using hud_element::TwoLines;

constexpr HudColor primary{HudColorRole::primaryLabel, 1.0};

constexpr double recordingSpacing = 12.0;
constexpr double progressSpacing = 10.0;
constexpr double resultSpacing = 8.0;
// A result says what to do next in its last words: it gets a third line, then a wider panel
// (still well inside a small laptop screen), and only then more lines.
constexpr int resultMaxLines = 3;
constexpr HudGrowth resultGrowth{640.0, 3};

HudText text(std::string_view content, HudFont font, HudColor color = primary,
             std::optional<int> maxLines = std::nullopt) {
    return HudText{std::string(content), font, color, maxLines};
}

HudRow recordingRow(const phase::Recording& recording) {
    const bool english = recording.mode == DictationMode::english;
    const HudFont titleFont{13.0, HudFontWeight::semibold, HudFontDesign::rounded, true};
    const HudFont hintFont{10.0, HudFontWeight::regular, HudFontDesign::standard, false};
    const std::string_view title = english ? hud_text::englishRecordingTitle : hud_text::recordingTitle;
    const std::string_view hint = english ? hud_text::englishRecordingHint : hud_text::recordingHint;

    HudRow row;
    row.spacing = recordingSpacing;
    row.elements.emplace_back(Dot{{english ? HudColorRole::systemBlue : HudColorRole::systemTeal, 1.0}});
    if (english) {
        const HudFont badgeFont{10.0, HudFontWeight::bold, HudFontDesign::rounded, false};
        row.elements.emplace_back(Badge{text(hud_text::englishBadge, badgeFont, {HudColorRole::white, 1.0}),
                                        {HudColorRole::systemBlue, 1.0}});
    }
    WaveformBars bars;
    bars.level = recording.level;
    row.elements.emplace_back(LevelBars{std::move(bars)});
    std::string firstLine(title);
    firstLine += formatElapsed(recording.elapsed);
    row.elements.emplace_back(
        TwoLines{text(firstLine, titleFont), text(hint, hintFont, {HudColorRole::secondaryLabel, 1.0})});
    return row;
}

HudRow progressRow(std::string_view message) {
    HudRow row;
    row.spacing = progressSpacing;
    row.elements.emplace_back(Spinner{});
    row.elements.emplace_back(Label{text(message, HudFont{13.0, HudFontWeight::medium})});
    return row;
}

HudRow resultRow(HudSymbol symbol, HudColorRole symbolColor, const std::string& message, double fontSize) {
    HudRow row;
    row.spacing = resultSpacing;
    row.elements.emplace_back(Symbol{symbol, {symbolColor, 1.0}});
    row.elements.emplace_back(
        Label{text(message, HudFont{fontSize, HudFontWeight::medium}, primary, resultMaxLines)});
    row.growth = resultGrowth;
    return row;
}

}  // namespace

std::string_view symbolName(HudSymbol symbol) noexcept {
    switch (symbol) {
        case HudSymbol::checkmarkCircleFill: return "checkmark.circle.fill";
        case HudSymbol::exclamationmarkTriangleFill: return "exclamationmark.triangle.fill";
    }
    return {};
}

std::optional<HudRow> hudContent(const AppPhase& phase) {
    return std::visit(
        Overloaded{
            [](const phase::Idle&) -> std::optional<HudRow> { return std::nullopt; },
            [](const phase::Recording& p) -> std::optional<HudRow> { return recordingRow(p); },
            [](const phase::Transcribing& p) -> std::optional<HudRow> {
                return progressRow(p.mode == DictationMode::english ? hud_text::englishTranscribing
                                                                    : hud_text::transcribing);
            },
            [](const phase::Polishing& p) -> std::optional<HudRow> {
                return progressRow(p.mode == DictationMode::english ? hud_text::englishPolishing
                                                                    : hud_text::polishing);
            },
            [](const phase::Done& p) -> std::optional<HudRow> {
                return resultRow(HudSymbol::checkmarkCircleFill, HudColorRole::systemGreen, p.message, 12.5);
            },
            [](const phase::Error& p) -> std::optional<HudRow> {
                return resultRow(HudSymbol::exclamationmarkTriangleFill, HudColorRole::systemOrange,
                                 p.message, 12.0);
            },
        },
        phase);
}

std::string formatElapsed(double elapsedSeconds) {
    // Also keeps the conversion defined: NaN fails the first test, infinity meets the cap.
    constexpr double cap = std::numeric_limits<int>::max();
    int whole = 0;
    if (elapsedSeconds >= cap) {
        whole = std::numeric_limits<int>::max();
    } else if (elapsedSeconds > 0.0) {
        whole = static_cast<int>(elapsedSeconds);
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d", whole / 60, whole % 60);
    return buffer;
}

}  // namespace nupo
