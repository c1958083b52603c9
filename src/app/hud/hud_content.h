#pragma once
// What the HUD draws for a phase, as data: one horizontal row of elements on a capsule, with
// the texts, spacings, colours and fonts fixed here. A backend's view turns it into pixels;
// tests read it directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/hud/waveform_bars.h"
#include "core/model/app_phase.h"

namespace nupo {

// Colours by role; the backend picks the desktop's shade of each (light or dark theme).
enum class HudColorRole : std::uint8_t {
    systemTeal,
    systemBlue,
    systemGreen,
    systemOrange,
    white,
    primaryLabel,    // the normal text colour
    secondaryLabel,  // the dimmed text colour
};

struct HudColor {
    HudColorRole role = HudColorRole::primaryLabel;
    double opacity = 1.0;
    bool operator==(const HudColor&) const = default;
};

enum class HudFontWeight : std::uint8_t { regular, medium, semibold, bold };
enum class HudFontDesign : std::uint8_t { standard, rounded };

// The system font at a size in points.
struct HudFont {
    double pointSize = 13.0;
    HudFontWeight weight = HudFontWeight::regular;
    HudFontDesign design = HudFontDesign::standard;
    bool monospacedDigits = false;  // digits of equal width, so a running time does not jitter
    bool operator==(const HudFont&) const = default;
};

struct HudText {
    std::string text;  // shown as it is
    HudFont font;
    HudColor color;
    // Wrapped to at most this many lines, the last one elided; nullopt: as many as it needs.
    std::optional<int> maxLines;
    bool operator==(const HudText&) const = default;
};

enum class HudSymbol : std::uint8_t { checkmarkCircleFill, exclamationmarkTriangleFill };

// "checkmark.circle.fill", "exclamationmark.triangle.fill": the symbol's usual name, for a
// backend to map onto its icon set.
std::string_view symbolName(HudSymbol symbol) noexcept;

namespace hud_element {

// A filled circle.
struct Dot {
    HudColor color;
    double diameter = 10.0;
    bool operator==(const Dot&) const = default;
};

// A short text on a filled capsule (continuous corners).
struct Badge {
    HudText text;
    HudColor fill;
    double horizontalPadding = 6.0;
    double verticalPadding = 2.0;
    bool operator==(const Badge&) const = default;
};

struct LevelBars {
    WaveformBars bars;
    bool operator==(const LevelBars&) const = default;
};

// Two left-aligned lines.
struct TwoLines {
    HudText first;
    HudText second;
    double lineSpacing = 1.0;
    bool operator==(const TwoLines&) const = default;
};

// An indeterminate progress spinner at the small control size.
struct Spinner {
    bool operator==(const Spinner&) const = default;
};

struct Label {
    HudText text;
    bool operator==(const Label&) const = default;
};

struct Symbol {
    HudSymbol symbol = HudSymbol::checkmarkCircleFill;
    HudColor color;
    double pointSize = 13.0;  // the row's body size
    bool operator==(const Symbol&) const = default;
};

}  // namespace hud_element

using HudElement =
    std::variant<hud_element::Dot, hud_element::Badge, hud_element::LevelBars, hud_element::TwoLines,
                 hud_element::Spinner, hud_element::Label, hud_element::Symbol>;

enum class HudMaterial : std::uint8_t { thinnestTranslucent };

// A capsule (continuous corners) filled with a translucent material and outlined just inside
// its edge; centred in the panel, which is otherwise transparent.
struct HudCapsule {
    HudMaterial material = HudMaterial::thinnestTranslucent;
    double borderWidth = 0.8;
    HudColor borderColor{HudColorRole::primaryLabel, 0.12};
    bool operator==(const HudCapsule&) const = default;
};

// How the panel grows for a long text, so that a message is read whole. A text that needs more
// than its `maxLines` at the panel's own width widens the panel, up to `maximumWidth`; at that
// width it may take `extraLines` more lines before the last one is elided.
struct HudGrowth {
    double maximumWidth = 0.0;
    int extraLines = 0;
    bool operator==(const HudGrowth&) const = default;
};

// The elements side by side, vertically centred, `spacing` points apart.
struct HudRow {
    double spacing = 0.0;
    std::vector<HudElement> elements;
    double horizontalPadding = 16.0;
    double verticalPadding = 10.0;
    HudCapsule background;
    std::optional<HudGrowth> growth;  // nullopt: the panel keeps its size
    bool operator==(const HudRow&) const = default;
};

// The row for `phase`; nullopt for idle, which draws nothing at all.
std::optional<HudRow> hudContent(const AppPhase& phase);

// Elapsed recording time as minutes and two-digit seconds ("0:05", "1:05", "60:00"): whole
// seconds, truncated; negative or not a number counts as 0.
std::string formatElapsed(double elapsedSeconds);

// The fixed texts of the rows, in the words of this edition.
namespace hud_text {
inline constexpr std::string_view recordingTitle = "録音中（オフライン） ";
inline constexpr std::string_view recordingHint = "離すと入力 / Escで中止";
inline constexpr std::string_view englishRecordingTitle = "英語モード  ";
inline constexpr std::string_view englishRecordingHint = "離すと英文で入力 / Escで中止";
inline constexpr std::string_view englishBadge = "EN";
inline constexpr std::string_view transcribing = "PC 内で文字起こし中...";
inline constexpr std::string_view englishTranscribing = "英語モード: PC 内で文字起こし中...";
inline constexpr std::string_view polishing = "不要な言葉を整理しています...";
inline constexpr std::string_view englishPolishing = "内蔵 AI で英文に整理しています...";
}  // namespace hud_text

}  // namespace nupo
