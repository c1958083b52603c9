#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/hud/hud_content.h"
#include "app/hud/waveform_bars.h"
#include "core/model/overloaded.h"

namespace nupo {
namespace {

using ::testing::DoubleNear;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Pointwise;

// ---- Elapsed time ----------------------------------------------------------------------------

TEST(FormatElapsedTest, WholeSecondsTruncatedAsMinutesAndTwoDigitSeconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0:00"},  {5.9, "0:05"},    {59.99, "0:59"},        {60.0, "1:00"},
        {65.0, "1:05"}, {600.0, "10:00"}, {3599.9, "59:59"},      {3600.0, "60:00"},
        {-0.5, "0:00"}, {-61.0, "0:00"},  {std::nan(""), "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatElapsed(c.seconds), c.text) << c.seconds;
}

TEST(FormatElapsedTest, AnAbsurdTimeStillGivesAText) {
    const std::string text = formatElapsed(std::numeric_limits<double>::infinity());
    EXPECT_EQ(text, formatElapsed(1e300));
    EXPECT_EQ(text, "35791394:07");
}

// ---- Level bars ------------------------------------------------------------------------------

TEST(WaveformBarsTest, HeightsFollowTheLevelBetweenTheFloorAndFullHeight) {
    WaveformBars bars;
    bars.level = 1.0f;
    EXPECT_THAT(bars.barHeights(),
                Pointwise(DoubleNear(1e-5), std::vector<double>{12.1, 17.5, 22, 19.3, 15.7, 20.2, 13}));
    EXPECT_EQ(bars.barHeights()[2], 22.0);

    for (const float quiet : {0.0f, -0.3f, 0.1f}) {
        bars.level = quiet;
        EXPECT_THAT(bars.barHeights(), Each(DoubleNear(6.88, 1e-5))) << quiet;
    }
    // Too loud is full height, not taller.
    bars.level = 5.0f;
    EXPECT_THAT(bars.barHeights(), Each(22.0));
}

TEST(WaveformBarsTest, TheProductIsTakenInSinglePrecision) {
    // 1.53846157 x 0.65 is just below 1 in double precision but rounds to 1 in single.
    EXPECT_EQ(WaveformBars::barHeight(1.53846157f, 0.65f), 22.0);
    EXPECT_LT(static_cast<double>(1.53846157f) * static_cast<double>(0.65f), 1.0);
}

TEST(WaveformBarsTest, BarsAreThreeWideThreeApartAndCentredInTheStrip) {
    WaveformBars bars;
    bars.level = 1.0f;
    EXPECT_EQ(bars.size(), (HudSize{39, 24}));
    const auto rects = bars.barRects();
    ASSERT_EQ(rects.size(), 7u);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].minX(), 6.0 * static_cast<double>(i));
        EXPECT_EQ(rects[i].size.width, 3.0);
        EXPECT_NEAR(rects[i].midY(), 12.0, 1e-9);
    }
    EXPECT_EQ(rects[2], (HudRect{{12, 1}, {3, 22}}));
    EXPECT_EQ(WaveformBars::cornerRadius, 1.5);

    bars.multipliers.clear();
    EXPECT_EQ(bars.size(), (HudSize{0, 24}));
    EXPECT_TRUE(bars.barRects().empty());
}

// ---- Rows ------------------------------------------------------------------------------------

// The texts of a row, in order, whatever element holds them.
std::vector<std::string> textsOf(const HudRow& row) {
    std::vector<std::string> texts;
    for (const auto& element : row.elements) {
        std::visit(Overloaded{
                       [&](const hud_element::Badge& b) { texts.push_back(b.text.text); },
                       [&](const hud_element::TwoLines& t) {
                           texts.push_back(t.first.text);
                           texts.push_back(t.second.text);
                       },
                       [&](const hud_element::Label& l) { texts.push_back(l.text.text); },
                       [](const auto&) {},
                   },
                   element);
    }
    return texts;
}

enum class Kind { dot, badge, bars, twoLines, spinner, label, symbol };

std::vector<Kind> kindsOf(const HudRow& row) {
    std::vector<Kind> kinds;
    for (const auto& element : row.elements) kinds.push_back(static_cast<Kind>(element.index()));
    return kinds;
}

TEST(HudContentTest, EveryPhaseDrawsItsTextsWithItsSpacing) {
    using enum Kind;
    const struct {
        const char* name;
        AppPhase phase;
        double spacing;
        std::vector<Kind> kinds;
        std::vector<std::string> texts;
    } cases[] = {
        {"recording",
         phase::Recording{65.4, 0.3f, DictationMode::normal},
         12,
         {dot, bars, twoLines},
         {"録音中（オフライン） 1:05", "離すと入力 / Escで中止"}},
        {"english recording",
         phase::Recording{5.9, 0.3f, DictationMode::english},
         12,
         {dot, badge, bars, twoLines},
         {"EN", "英語モード  0:05", "離すと英文で入力 / Escで中止"}},
        {"transcribing",
         phase::Transcribing{DictationMode::normal},
         10,
         {spinner, label},
         {"PC 内で文字起こし中..."}},
        {"english transcribing",
         phase::Transcribing{DictationMode::english},
         10,
         {spinner, label},
         {"英語モード: PC 内で文字起こし中..."}},
        {"polishing",
         phase::Polishing{DictationMode::normal},
         10,
         {spinner, label},
         {"不要な言葉を整理しています..."}},
        {"english polishing",
         phase::Polishing{DictationMode::english},
         10,
         {spinner, label},
         {"内蔵 AI で英文に整理しています..."}},
        {"done", phase::Done{"コピーしました"}, 8, {symbol, label}, {"コピーしました"}},
        {"error",
         phase::Error{"音声が聞き取れませんでした。"},
         8,
         {symbol, label},
         {"音声が聞き取れませんでした。"}},
    };
    for (const auto& c : cases) {
        const auto row = hudContent(c.phase);
        ASSERT_TRUE(row.has_value()) << c.name;
        EXPECT_EQ(row->spacing, c.spacing) << c.name;
        EXPECT_EQ(kindsOf(*row), c.kinds) << c.name;
        EXPECT_EQ(textsOf(*row), c.texts) << c.name;
        EXPECT_EQ(row->horizontalPadding, 16.0) << c.name;
        EXPECT_EQ(row->verticalPadding, 10.0) << c.name;
        EXPECT_EQ(row->background,
                  (HudCapsule{HudMaterial::thinnestTranslucent, 0.8, {HudColorRole::primaryLabel, 0.12}}))
            << c.name;
    }
    EXPECT_FALSE(hudContent(phase::Idle{}).has_value());
}

TEST(HudContentTest, RecordingRowsCarryTheirColoursFontsAndLevel) {
    const auto normal = hudContent(phase::Recording{0, 0.4f, DictationMode::normal});
    ASSERT_TRUE(normal.has_value());
    EXPECT_EQ(std::get<hud_element::Dot>(normal->elements[0]),
              (hud_element::Dot{{HudColorRole::systemTeal, 1.0}, 10.0}));
    EXPECT_EQ(std::get<hud_element::LevelBars>(normal->elements[1]).bars.level, 0.4f);
    EXPECT_EQ(std::get<hud_element::LevelBars>(normal->elements[1]).bars.multipliers,
              (std::vector<float>{0.45f, 0.75f, 1.0f, 0.85f, 0.65f, 0.9f, 0.5f}));
    const auto& lines = std::get<hud_element::TwoLines>(normal->elements[2]);
    EXPECT_EQ(lines.lineSpacing, 1.0);
    EXPECT_EQ(lines.first.font, (HudFont{13, HudFontWeight::semibold, HudFontDesign::rounded, true}));
    EXPECT_EQ(lines.first.color, (HudColor{HudColorRole::primaryLabel, 1.0}));
    EXPECT_EQ(lines.second.font, (HudFont{10, HudFontWeight::regular, HudFontDesign::standard, false}));
    EXPECT_EQ(lines.second.color, (HudColor{HudColorRole::secondaryLabel, 1.0}));

    const auto english = hudContent(phase::Recording{0, 0.4f, DictationMode::english});
    ASSERT_TRUE(english.has_value());
    EXPECT_EQ(std::get<hud_element::Dot>(english->elements[0]).color.role, HudColorRole::systemBlue);
    const auto& badge = std::get<hud_element::Badge>(english->elements[1]);
    EXPECT_EQ(badge.text, (HudText{"EN",
                                   {10, HudFontWeight::bold, HudFontDesign::rounded, false},
                                   {HudColorRole::white, 1.0},
                                   std::nullopt}));
    EXPECT_EQ(badge.fill, (HudColor{HudColorRole::systemBlue, 1.0}));
    EXPECT_EQ(badge.horizontalPadding, 6.0);
    EXPECT_EQ(badge.verticalPadding, 2.0);
}

TEST(HudContentTest, ProgressRowsUseAMediumThirteenPointText) {
    const auto row = hudContent(phase::Polishing{DictationMode::normal});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(std::get<hud_element::Label>(row->elements[1]).text,
              (HudText{"不要な言葉を整理しています...", {13, HudFontWeight::medium}, {}, std::nullopt}));
}

TEST(HudContentTest, ResultMessagesAreShownAsGivenInThreeLinesOnAPanelThatMayGrow) {
    const std::string longMessage = "一行目\n二行目\n三行目、" + std::string(300, 'x');
    const struct {
        AppPhase phase;
        HudSymbol symbol;
        HudColorRole symbolColor;
        double fontSize;
    } cases[] = {
        {phase::Done{longMessage}, HudSymbol::checkmarkCircleFill, HudColorRole::systemGreen, 12.5},
        {phase::Error{longMessage}, HudSymbol::exclamationmarkTriangleFill, HudColorRole::systemOrange, 12.0},
    };
    for (const auto& c : cases) {
        const auto row = hudContent(c.phase);
        ASSERT_TRUE(row.has_value());
        const auto& symbol = std::get<hud_element::Symbol>(row->elements[0]);
        EXPECT_EQ(symbol.symbol, c.symbol);
        EXPECT_EQ(symbol.color, (HudColor{c.symbolColor, 1.0}));
        EXPECT_EQ(std::get<hud_element::Label>(row->elements[1]).text,
                  (HudText{longMessage, {c.fontSize, HudFontWeight::medium}, {}, 3}));
        EXPECT_EQ(row->growth, (HudGrowth{640.0, 3}));
    }
    EXPECT_EQ(symbolName(HudSymbol::checkmarkCircleFill), "checkmark.circle.fill");
    EXPECT_EQ(symbolName(HudSymbol::exclamationmarkTriangleFill), "exclamationmark.triangle.fill");

    // An empty message is still a row.
    const auto empty = hudContent(phase::Error{""});
    ASSERT_TRUE(empty.has_value());
    EXPECT_THAT(textsOf(*empty), ElementsAre(""));
}

}  // namespace
}  // namespace nupo
