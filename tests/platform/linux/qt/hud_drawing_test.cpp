#include "platform/linux/qt/hud_drawing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <string>

#include "app/hud/floating_hud_controller.h"
#include "app/hud/hud_content.h"
#include "app/hud/hud_view_model.h"
#include "core/async/manual_executor.h"
#include "platform/linux/qt/qt_hud_panel.h"
#include "platform/linux/qt/support/qt_test_application.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
constexpr QSizeF panelSize(380.0, 66.0);

HudTheme lightTheme() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, Qt::black);
    return HudTheme::fromPalette(palette, 96.0, true);
}

HudLayout layoutFor(const AppPhase& phase) {
    return layoutHudRow(*hudContent(phase), panelSize, lightTheme());
}

TEST(HudLayout, EveryRowSitsOnACapsuleCentredInThePanelWithItsPaddingsAndSpacing) {
    struct Case {
        const char* name;
        AppPhase phase;
        double spacing;
    };
    const std::vector<Case> cases = {
        {"recording", phase::Recording{5.9, 0.4f, DictationMode::normal}, 12.0},
        {"english recording", phase::Recording{65.0, 0.4f, DictationMode::english}, 12.0},
        {"transcribing", phase::Transcribing{DictationMode::normal}, 10.0},
        {"english polishing", phase::Polishing{DictationMode::english}, 10.0},
        {"done", phase::Done{"入力しました"}, 8.0},
        {"error", phase::Error{"音声が聞き取れませんでした。"}, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HudRow row = *hudContent(c.phase);
        const HudLayout layout = layoutHudRow(row, panelSize, lightTheme());
        ASSERT_EQ(layout.elements.size(), row.elements.size());
        EXPECT_NEAR(layout.capsule.center().x(), 190.0, 1e-9);
        EXPECT_NEAR(layout.capsule.center().y(), 33.0, 1e-9);
        EXPECT_LE(layout.capsule.width(), 380.0);
        EXPECT_LE(layout.capsule.height(), 66.0);
        // A capsule: as round as it is high.
        EXPECT_GE(layout.capsule.width(), layout.capsule.height());
        EXPECT_NEAR(layout.elements.front().frame.left(), layout.capsule.left() + 16.0, 1e-9);
        EXPECT_NEAR(layout.elements.back().frame.right(), layout.capsule.right() - 16.0, 1e-9);
        double tallest = 0.0;
        for (std::size_t i = 0; i < layout.elements.size(); ++i) {
            const QRectF frame = layout.elements[i].frame;
            tallest = std::max(tallest, frame.height());
            // Vertically centred.
            EXPECT_NEAR(frame.center().y(), 33.0, 1e-9);
            if (i > 0) {
                EXPECT_NEAR(frame.left() - layout.elements[i - 1].frame.right(), c.spacing, 1e-9);
            }
        }
        EXPECT_NEAR(layout.capsule.height(), tallest + 20.0, 1e-9);
    }
}

TEST(HudLayout, ElementSizesAreTheRowsOwn) {
    const HudLayout recording = layoutFor(phase::Recording{12.3, 0.4f, DictationMode::english});
    ASSERT_EQ(recording.elements.size(), 4u);
    EXPECT_EQ(recording.elements[0].frame.size(), QSizeF(10, 10));  // dot
    EXPECT_EQ(recording.elements[1].lines, QStringList{"EN"});      // badge
    const QFontMetricsF badgeFont(
        lightTheme().font(HudFont{10.0, HudFontWeight::bold, HudFontDesign::rounded}));
    EXPECT_NEAR(recording.elements[1].frame.width(), badgeFont.horizontalAdvance("EN") + 12.0, 1e-9);
    EXPECT_NEAR(recording.elements[1].frame.height(), badgeFont.height() + 4.0, 1e-9);
    EXPECT_EQ(recording.elements[2].frame.size(), QSizeF(39, 24));  // seven bars 3 wide, 3 apart
    EXPECT_EQ(recording.elements[3].lines, (QStringList{QStringLiteral("英語モード  0:12"),
                                                        QStringLiteral("離すと英文で入力 / Escで中止")}));

    const HudLayout spinner = layoutFor(phase::Transcribing{DictationMode::normal});
    EXPECT_EQ(spinner.elements[0].frame.size(), QSizeF(hudSpinnerSize, hudSpinnerSize));
    EXPECT_EQ(spinner.elements[1].lines, QStringList{QStringLiteral("PC 内で文字起こし中...")});
}

// The row of `phase` laid out in the panel it grows to.
struct Grown {
    QSizeF panel;
    HudLayout layout;
};
Grown grownFor(const AppPhase& phase) {
    const HudRow row = *hudContent(phase);
    const QSizeF panel = hudPanelSize(row, panelSize, lightTheme());
    return {panel, layoutHudRow(row, panel, lightTheme())};
}

std::string times(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

QString withoutSpaces(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

TEST(HudLayout, AMessageGetsAThirdLineThenAWiderPanelThenMoreLines) {
    struct Case {
        const char* name;
        std::string message;
        int lines;
        bool wider;
    };
    const std::string sentence = "音声の文字起こしに失敗しました。";
    const std::vector<Case> cases = {
        {"a short one stays on one line of the panel's own size", "履歴をコピーしました", 1, false},
        {"two lines fit as they are", sentence + sentence, 2, false},
        {"a third line before a wider panel", times(sentence, 4), 3, false},
        {"a wider panel before a fourth line", times(sentence, 6), 3, true},
        {"at the widest, more lines", times(sentence, 14), 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& message = c.message;
        const Grown grown = grownFor(phase::Error{message});
        const HudElementLayout& text = grown.layout.elements[1];
        EXPECT_EQ(text.lines.size(), c.lines) << text.lines.join("|").toStdString();
        EXPECT_FALSE(text.elided);
        EXPECT_EQ(withoutSpaces(text.lines.join("")), withoutSpaces(QString::fromStdString(message)));
        EXPECT_EQ(grown.panel.width() > panelSize.width(), c.wider) << grown.panel.width();
        EXPECT_LE(grown.panel.width(), 640.0);
        EXPECT_GE(grown.panel.height(), panelSize.height());
        EXPECT_LE(grown.layout.capsule.height(), grown.panel.height());
        if (c.lines == 1) {
            EXPECT_EQ(grown.panel, panelSize);
        }
    }
}

TEST(HudLayout, OnlyATextBeyondEveryLimitIsElided) {
    const std::string endless = times("音声の文字起こしに失敗しました。", 40);
    const Grown grown = grownFor(phase::Error{endless});
    const HudElementLayout& text = grown.layout.elements[1];
    EXPECT_TRUE(text.elided);
    EXPECT_EQ(text.lines.size(), 6);
    EXPECT_TRUE(text.lines.back().endsWith(QChar(0x2026))) << text.lines.back().toStdString();
    EXPECT_EQ(grown.panel.width(), 640.0);
    // The recording and progress rows never grow the panel.
    EXPECT_EQ(hudPanelSize(*hudContent(phase::Recording{3.0, 0.5f, DictationMode::english}), panelSize,
                           lightTheme()),
              panelSize);
}

TEST(HudLayout, LinesBreakBetweenPhrasesAndNeverInsideAnAddress) {
    const std::string url = "http://127.0.0.1:8080/inference";
    const std::string message = "音声の文字起こしに失敗しました（音声認識サーバー（" + url +
                                "）に接続できません。サーバーが動いているか確認してください）。（メニュー"
                                "から再処理できます）";
    const QStringList lines = grownFor(phase::Error{message}).layout.elements[1].lines;
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.contains(QString::fromStdString(url));
    })) << lines.join("|").toStdString();
    for (const QString& line : lines) {
        // No line starts with a particle or closing punctuation left over from the one before.
        EXPECT_FALSE(line.startsWith(QStringLiteral("に")) || line.startsWith(QStringLiteral("を")) ||
                     line.startsWith(QStringLiteral("。")) || line.startsWith(QStringLiteral("）")))
            << lines.join("|").toStdString();
    }
    // A line break in the message is kept.
    EXPECT_EQ(grownFor(phase::Done{"一行目\n二行目"}).layout.elements[1].lines,
              (QStringList{QStringLiteral("一行目"), QStringLiteral("二行目")}));
}

TEST(HudLayout, RunningTimeDigitsKeepTheirWidth) {
    const QFont font =
        lightTheme().font(HudFont{13.0, HudFontWeight::semibold, HudFontDesign::rounded, true});
    EXPECT_DOUBLE_EQ(tabularTextWidth("録音中（オフライン） 1:11", font),
                     tabularTextWidth("録音中（オフライン） 0:00", font));
    const double first = layoutFor(phase::Recording{1.0, 0.f, DictationMode::normal}).capsule.width();
    const double later = layoutFor(phase::Recording{71.0, 0.f, DictationMode::normal}).capsule.width();
    EXPECT_DOUBLE_EQ(first, later);
}

TEST(HudTheme, ColoursFollowTheDesktopsBrightnessAndFontsCoverJapanese) {
    const HudTheme light = lightTheme();
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(40, 40, 40));
    darkPalette.setColor(QPalette::WindowText, Qt::white);
    const HudTheme dark = HudTheme::fromPalette(darkPalette, 96.0, true);
    EXPECT_FALSE(light.dark);
    EXPECT_TRUE(dark.dark);
    EXPECT_EQ(light.color({HudColorRole::primaryLabel, 1.0}), QColor(Qt::black));
    EXPECT_EQ(dark.color({HudColorRole::primaryLabel, 1.0}), QColor(Qt::white));
    EXPECT_NEAR(light.color({HudColorRole::primaryLabel, 0.12}).alphaF(), 0.12, 0.01);
    EXPECT_LT(light.color({HudColorRole::secondaryLabel, 1.0}).alphaF(), 1.0);
    EXPECT_NE(light.color({HudColorRole::systemTeal, 1.0}), dark.color({HudColorRole::systemTeal, 1.0}));
    EXPECT_TRUE(light.families.contains("IPAPGothic"));
    // Sizes are pixels, whatever the surface's dots per inch.
    const HudTheme hiDpi = HudTheme::fromPalette(QPalette(), 144.0, true);
    EXPECT_NEAR(QFontInfo(hiDpi.font(HudFont{13.0})).pointSizeF() * 144.0 / 72.0, 13.0, 0.6);
    // Without a compositor the capsule is opaque.
    EXPECT_EQ(HudTheme::fromPalette(QPalette(), 96.0, false).material().alpha(), 255);
}

// ---- The window as drawn --------------------------------------------------------------------

class HudWindowDrawing : public ::testing::Test {
protected:
    HudWindow window{HudPanelStyle{}};

    QImage draw() { return window.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    static bool near(QColor a, QColor b, int tolerance = 40) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
    // Rows of the strip whose pixel in column `x` is dark (bar ink on the light capsule).
    int inkedRows(const QImage& image, int x, int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y) {
            if (image.pixelColor(x, y).lightness() < 120) ++rows;
        }
        return rows;
    }
};

TEST_F(HudWindowDrawing, IdleDrawsNothingAtAll) {
    window.showPhase(phase::Idle{});
    const QImage image = draw();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    }
}

TEST_F(HudWindowDrawing, RecordingShowsTheTealDotAndBarsOfTheLevel) {
    window.showPhase(phase::Recording{3.0, 1.0f, DictationMode::normal});
    const HudLayout layout = window.currentLayout();
    QImage image = draw();
    const QPoint dot = layout.elements[0].frame.center().toPoint();
    EXPECT_TRUE(near(image.pixelColor(dot), window.theme().color({HudColorRole::systemTeal, 1.0})));
    // Outside the capsule the window is see-through.
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    EXPECT_GT(qAlpha(image.pixel(layout.capsule.center().toPoint())), 200);

    const QRectF strip = layout.elements[1].frame;
    const int middleBar = static_cast<int>(strip.left() + 2 * 6 + 1.5);  // the third bar, multiplier 1
    const int firstBar = static_cast<int>(strip.left() + 1.5);           // multiplier 0.45
    const int top = static_cast<int>(strip.top());
    const int bottom = static_cast<int>(strip.bottom());
    EXPECT_NEAR(inkedRows(image, middleBar, top, bottom), 22, 1);
    EXPECT_NEAR(inkedRows(image, firstBar, top, bottom), 12, 1);  // 12.1

    // The level falls to zero: after the 0.06 s animation every bar is 6.88 high.
    window.showPhase(phase::Recording{3.05, 0.0f, DictationMode::normal});
    EXPECT_TRUE(window.isAnimating());
    const std::vector<double> during = window.displayedBarHeights();
    EXPECT_GT(during[2], 6.88);
    EXPECT_LE(during[2], 22.0);
    qt_test::spinFor(80ms);
    EXPECT_FALSE(window.isAnimating());
    EXPECT_THAT(window.displayedBarHeights(), ::testing::Each(::testing::DoubleNear(6.88, 1e-6)));
    image = draw();
    EXPECT_NEAR(inkedRows(image, middleBar, top, bottom), 7, 1);
}

TEST_F(HudWindowDrawing, EnglishRecordingHasABlueDotAndTheWhiteOnBlueBadge) {
    window.showPhase(phase::Recording{3.0, 0.5f, DictationMode::english});
    const HudLayout layout = window.currentLayout();
    const QImage image = draw();
    const QColor blue = window.theme().color({HudColorRole::systemBlue, 1.0});
    EXPECT_TRUE(near(image.pixelColor(layout.elements[0].frame.center().toPoint()), blue));
    const QRectF badge = layout.elements[1].frame;
    EXPECT_TRUE(near(image.pixelColor(QPointF(badge.left() + 3, badge.center().y()).toPoint()), blue));
    int white = 0;
    for (int x = static_cast<int>(badge.left()); x < badge.right(); ++x) {
        for (int y = static_cast<int>(badge.top()); y < badge.bottom(); ++y) {
            if (image.pixelColor(x, y).lightness() > 230) ++white;
        }
    }
    EXPECT_GT(white, 10);  // the letters
}

TEST_F(HudWindowDrawing, ResultsShowAGreenCheckmarkOrAnOrangeTriangle) {
    struct Case {
        AppPhase phase;
        HudColorRole colour;
    };
    for (const Case& c : {Case{phase::Done{"入力しました"}, HudColorRole::systemGreen},
                          Case{phase::Error{"失敗しました"}, HudColorRole::systemOrange}}) {
        window.showPhase(c.phase);
        const HudLayout layout = window.currentLayout();
        const QImage image = draw();
        const QRectF symbol = layout.elements[0].frame;
        int coloured = 0;
        for (int x = static_cast<int>(symbol.left()); x < symbol.right(); ++x) {
            for (int y = static_cast<int>(symbol.top()); y < symbol.bottom(); ++y) {
                if (near(image.pixelColor(x, y), window.theme().color({c.colour, 1.0}), 30)) ++coloured;
            }
        }
        EXPECT_GT(coloured, 60);
        // The mark is cut out of the shape: the middle shows the capsule, not the colour.
        EXPECT_FALSE(near(image.pixelColor(symbol.center().toPoint() + QPoint(0, 1)),
                          window.theme().color({c.colour, 1.0}), 30));
    }
}

TEST_F(HudWindowDrawing, TheSpinnerAloneKeepsAFrameTimerAndOnlyWhileShown) {
    window.showPhase(phase::Transcribing{DictationMode::normal});
    window.present();
    ASSERT_TRUE(qt_test::spinUntil([&] { return window.isVisible(); }));
    const QImage first = draw();
    qt_test::spinFor(200ms);
    EXPECT_NE(draw(), first);  // it turned
    EXPECT_TRUE(window.frameTimerActive());
    // Hidden or idle, nothing wakes the program up.
    window.hide();
    qt_test::spinFor(120ms);
    EXPECT_FALSE(window.frameTimerActive());
    window.showPhase(phase::Idle{});
    EXPECT_FALSE(window.frameTimerActive());
}

TEST(QtHudPanel, PlacesItselfInThePortsCoordinatesWithYUpwards) {
    QtHudPanelHost host;
    const std::vector<HudScreen> screens = host.screens();
    ASSERT_FALSE(screens.empty());
    const QRect qtScreen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(screens.front().frame,
              (HudRect{{double(qtScreen.x()), 0.0}, {double(qtScreen.width()), double(qtScreen.height())}}));
    EXPECT_EQ(host.mainScreen(), screens.front());

    auto panel = host.makePanel(HudPanelStyle{});
    EXPECT_EQ(panel->frame(), (HudRect{{0, 0}, {380, 66}}));
    panel->setFrameOrigin({450.0, 48.0});
    EXPECT_EQ(panel->frame(), (HudRect{{450, 48}, {380, 66}}));
    auto& window = static_cast<QtHudPanel&>(*panel).window();
    // 48 above the bottom edge in Qt's terms.
    EXPECT_EQ(window.geometry(), QRect(450, qtScreen.height() - 48 - 66, 380, 66));
}

TEST(QtHudPanel, GrowsForALongMessageAndIsCentredAgainAtItsNewSize) {
    ManualExecutor main;
    QtHudPanelHost host;
    FloatingHUDController hud(main, host);
    HudPanel& panel = hud.ensurePanel();
    const HudRect visible = host.mainScreen()->visibleFrame;
    const auto expectPlaced = [&](HudSize size) {
        const HudRect frame = panel.frame();
        EXPECT_EQ(frame.size, size);
        EXPECT_NEAR(frame.midX(), visible.midX(), 1.0);
        EXPECT_EQ(frame.minY(), visible.minY() + 48.0);
    };

    hud.update(
        phase::Error{"音声の文字起こしに失敗しました（音声認識サーバーの URL「http://192.168.10.20:8080」"
                     "はこの PC の外を指しています。録音を PC の外に送らないため使えません）。（メニュー"
                     "から再処理できます）"});
    const HudRect grown = panel.frame();
    EXPECT_GT(grown.size.width, 380.0);
    EXPECT_GT(grown.size.height, 66.0);
    expectPlaced(grown.size);
    EXPECT_FALSE(static_cast<QtHudPanel&>(panel).window().currentLayout().elements[1].elided);

    // The next phase has the panel's own size again.
    hud.update(phase::Transcribing{DictationMode::normal});
    expectPlaced({380.0, 66.0});
}

TEST(QtHudPanel, TurnsPointsAndRectanglesOverAtTheDesktopsBottomEdge) {
    EXPECT_EQ(toPortRect(QRect(0, 0, 1280, 800), 800.0), (HudRect{{0, 0}, {1280, 800}}));
    EXPECT_EQ(toPortRect(QRect(100, 700, 380, 66), 800.0), (HudRect{{100, 34}, {380, 66}}));
    // A second screen to the right, shorter and aligned at the top.
    EXPECT_EQ(toPortRect(QRect(1280, 0, 1024, 600), 800.0), (HudRect{{1280, 200}, {1024, 600}}));
    EXPECT_EQ(toPortPoint(QPoint(10, 0), 800.0), (HudPoint{10, 800}));
    EXPECT_EQ(toPortPoint(QPoint(10, 799), 800.0), (HudPoint{10, 1}));
    // The top-left pixel belongs to the screen, the one below its bottom edge does not.
    const HudRect screen = toPortRect(QRect(0, 0, 1280, 800), 800.0);
    EXPECT_TRUE(screen.containsPointer(toPortPoint(QPoint(0, 0), 800.0)));
    EXPECT_TRUE(screen.containsPointer(toPortPoint(QPoint(1279, 799), 800.0)));
    EXPECT_FALSE(screen.containsPointer(toPortPoint(QPoint(1280, 10), 800.0)));
}

TEST(QtHudPanel, DrawsTheViewModelItObserves) {
    HUDViewModel model;
    model.setPhase(phase::Done{"入力しました"});
    QtHudPanel panel{HudPanelStyle{}};
    panel.setContent(model);
    ASSERT_TRUE(panel.window().row().has_value());
    EXPECT_EQ(panel.window().row(), hudContent(phase::Done{"入力しました"}));
    model.setPhase(phase::Idle{});
    EXPECT_FALSE(panel.window().row().has_value());
}

}  // namespace
}  // namespace nupo
