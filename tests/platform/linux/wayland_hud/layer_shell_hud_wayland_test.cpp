// The HUD as a layer surface in the test session's sway: where it shows, that it never takes
// the focus or the clicks, how it follows the output's scale and the focused output, and that
// the level updates of a recording reuse its buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/hud/floating_hud_controller.h"
#include "platform/linux/qt/qt_executor.h"
#include "platform/linux/qt/support/qt_test_application.h"
#include "platform/linux/wayland_hud/layer_shell_hud.h"
#include "platform/linux/wayland_hud/layer_shell_protocol.h"
#include "platform/linux/wayland_hud/shm_buffers.h"
#include "platform/linux/wayland_hud/support/sway_desktop.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using sway_test::Box;

constexpr const char* output = "HEADLESS-1";
constexpr int outputWidth = 1280;
constexpr int outputHeight = 800;

// Where a test may leave a picture of what it saw (NUPO_HUD_SCREENSHOTS=folder).
void keep(const QImage& image, const char* name) {
    if (const char* folder = std::getenv("NUPO_HUD_SCREENSHOTS"))
        image.save(QString::fromUtf8(folder) + "/" + QString::fromUtf8(name) + ".png");
}

// What a panel program puts along the bottom edge: a layer surface of another client that
// reserves its height for itself, on the focused output.
class Dock {
public:
    explicit Dock(int height) {
        display_ = wl_display_connect(nullptr);
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registryListener, this);
        wl_display_roundtrip(display_);
        if (!compositor_ || !shm_ || !shell_) return;
        surface_ = wl_compositor_create_surface(compositor_);
        layer_ = zwlr_layer_shell_v1_get_layer_surface(shell_, surface_, nullptr,
                                                       ZWLR_LAYER_SHELL_V1_LAYER_TOP, "nupo-test-dock");
        zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
        zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(layer_, 0, static_cast<std::uint32_t>(height));
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, height);
        wl_surface_commit(surface_);
        wl_display_roundtrip(display_);
        if (width_ <= 0) return;
        buffers_ = std::make_unique<layer_hud::ShmBuffers>(shm_);
        layer_hud::ShmBuffers::Buffer* buffer = buffers_->acquire({width_, height});
        if (!buffer) return;
        buffer->image.fill(QColor(170, 40, 40));
        wl_surface_attach(surface_, buffer->buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, width_, height);
        wl_surface_commit(surface_);
        layer_hud::ShmBuffers::markAttached(*buffer);
        mapped_ = wl_display_roundtrip(display_) >= 0;
    }
    Dock(const Dock&) = delete;
    Dock& operator=(const Dock&) = delete;
    ~Dock() {
        if (layer_) zwlr_layer_surface_v1_destroy(layer_);
        if (surface_) wl_surface_destroy(surface_);
        buffers_.reset();
        if (shell_) zwlr_layer_shell_v1_destroy(shell_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) {
            wl_display_roundtrip(display_);
            wl_display_disconnect(display_);
        }
    }
    bool mapped() const { return mapped_; }

private:
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t) {
        auto* self = static_cast<Dock*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            self->compositor_ =
                static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
            self->shell_ = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        }
    }
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener = {onGlobal, onGlobalRemove};
    static void onConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                            std::uint32_t width, std::uint32_t) {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        static_cast<Dock*>(data)->width_ = static_cast<int>(width);
    }
    static void onClosed(void*, zwlr_layer_surface_v1*) {}
    static constexpr zwlr_layer_surface_v1_listener layerListener = {onConfigure, onClosed};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* shell_ = nullptr;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    std::unique_ptr<layer_hud::ShmBuffers> buffers_;
    int width_ = 0;
    bool mapped_ = false;
};

class LayerShellHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.available()) << host_.unavailableReason();
        ASSERT_TRUE(sway_test::command(std::string("focus output ") + output));
        terminal_ = sway_test::openTerminal("nupo-hud-target");
        ASSERT_TRUE(terminal_) << "foot did not come up";
        ASSERT_TRUE(sway_test::command("[app_id=nupo-hud-target] focus"));
        qt_test::spinFor(100ms);  // foot's first frames
        before_ = sway_test::screenshot(output);
        ASSERT_FALSE(before_.isNull()) << "grim took no screenshot";
    }

    void TearDown() override {
        controller_.reset();
        terminal_.reset();
        sway_test::waitUntilClosed("nupo-hud-target");
    }

    LayerShellHudPanel& panel() { return static_cast<LayerShellHudPanel&>(controller_->ensurePanel()); }

    // Shows `phase` and waits until sway has the frame.
    bool show(const AppPhase& phase) {
        controller_->update(phase);
        const bool mapped = qt_test::spinUntil([&] { return panel().mapped(); });
        settle();
        return mapped;
    }

    void settle() {
        host_.roundtrip();
        qt_test::spinFor(30ms);
    }

    // What changed on the output since SetUp.
    Box hudBox(const char* keepAs = nullptr) {
        const QImage now = sway_test::screenshot(output);
        if (keepAs) keep(now, keepAs);
        return sway_test::changedBox(before_, now);
    }

    LayerShellHudPanelHost host_;
    QtExecutor executor_;
    std::unique_ptr<FloatingHUDController> controller_ =
        std::make_unique<FloatingHUDController>(executor_, host_);
    std::unique_ptr<wayland_test::Client> terminal_;
    QImage before_;
};

TEST_F(LayerShellHudTest, ShowsAtTheBottomCentreAboveTheUsableEdge) {
    ASSERT_TRUE(show(phase::Recording{3.0, 0.4f}));
    const Box box = hudBox("hud-recording");
    ASSERT_FALSE(box.empty()) << "nothing of the HUD on the screen";

    const HudSize size = panel().frame().size;
    const double panelBottom = outputHeight - FloatingHUDController::bottomMargin;
    EXPECT_NEAR(box.midX(), outputWidth / 2.0, 1.0);
    // The capsule and its shadow stay inside the panel, the capsule centred in its height.
    EXPECT_GE(box.left, (outputWidth - size.width) / 2.0);
    EXPECT_LE(box.right, (outputWidth + size.width) / 2.0);
    EXPECT_GE(box.top, panelBottom - size.height);
    EXPECT_LT(box.bottom, panelBottom);
    EXPECT_GT(box.bottom, panelBottom - size.height / 2.0);
    EXPECT_GT(box.width(), 150);

    // The capsule's light material, where the row's padding leaves it plain.
    const QImage now = sway_test::screenshot(output);
    const QRgb material = now.pixel(box.left + 10, (box.top + box.bottom) / 2);
    EXPECT_GT(qGray(material), 170) << std::hex << material;
}

TEST_F(LayerShellHudTest, StandsAboveWhatADockReserves) {
    constexpr int dockHeight = 40;
    Dock dock(dockHeight);
    ASSERT_TRUE(dock.mapped());
    qt_test::spinFor(100ms);  // the windows below make room
    before_ = sway_test::screenshot(output);

    ASSERT_TRUE(show(phase::Transcribing{}));
    const Box box = hudBox("hud-above-dock");
    ASSERT_FALSE(box.empty());
    const double panelBottom = outputHeight - dockHeight - FloatingHUDController::bottomMargin;
    EXPECT_LT(box.bottom, panelBottom);
    EXPECT_GT(box.bottom, panelBottom - panel().frame().size.height / 2.0);
    EXPECT_NEAR(box.midX(), outputWidth / 2.0, 1.0);
}

TEST_F(LayerShellHudTest, ShowsOverAFullScreenWindow) {
    ASSERT_TRUE(sway_test::command("[app_id=nupo-hud-target] fullscreen enable"));
    qt_test::spinFor(150ms);
    before_ = sway_test::screenshot(output);
    ASSERT_TRUE(show(phase::Transcribing{}));
    const Box box = hudBox();
    sway_test::command("[app_id=nupo-hud-target] fullscreen disable");
    EXPECT_FALSE(box.empty()) << "hidden behind the full-screen window";
    EXPECT_NEAR(box.midX(), outputWidth / 2.0, 1.0);
    EXPECT_EQ(sway_test::focusedAppId(), "nupo-hud-target");
}

TEST_F(LayerShellHudTest, GoesToTheOutputWithTheFocusEachTimeItAppears) {
    // A second output right of the first, with the focus.
    ASSERT_TRUE(sway_test::command("create_output"));
    const std::string second = "HEADLESS-" + std::to_string(host_.roundtrip() ? host_.outputs().size() : 0);
    ASSERT_EQ(host_.outputs().size(), 2u) << "sway made no second output";
    const auto disableSecond = [&] { sway_test::command("output " + second + " disable"); };
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{disableSecond};
    ASSERT_TRUE(sway_test::command("output " + second + " resolution 1024x768 position 1280 0"));
    ASSERT_TRUE(sway_test::command("focus output " + second));
    qt_test::spinFor(100ms);
    const QImage secondBefore = sway_test::screenshot(second);
    ASSERT_EQ(secondBefore.width(), 1024);
    before_ = sway_test::screenshot(output);  // its window drawn without the focus

    ASSERT_TRUE(show(phase::Transcribing{}));
    const Box there = sway_test::changedBox(secondBefore, sway_test::screenshot(second));
    ASSERT_FALSE(there.empty()) << "not on the focused output";
    EXPECT_NEAR(there.midX(), 512.0, 1.0);
    EXPECT_LT(there.bottom, 768 - FloatingHUDController::bottomMargin);
    EXPECT_TRUE(hudBox().empty()) << "also on the other output";

    // Hidden, and shown again after the focus moved back.
    controller_->update(phase::Idle{});
    settle();
    ASSERT_TRUE(sway_test::command(std::string("focus output ") + output));
    qt_test::spinFor(100ms);
    before_ = sway_test::screenshot(output);
    ASSERT_TRUE(show(phase::Transcribing{}));
    EXPECT_FALSE(hudBox().empty());
    EXPECT_TRUE(sway_test::changedBox(secondBefore, sway_test::screenshot(second)).empty());

    // The output under it goes away while it is up: it comes back on the one left, by itself.
    controller_->update(phase::Idle{});
    settle();
    const QImage focusedHere = before_;
    ASSERT_TRUE(sway_test::command("focus output " + second));
    qt_test::spinFor(100ms);
    before_ = sway_test::screenshot(output);
    ASSERT_TRUE(show(phase::Transcribing{}));
    ASSERT_TRUE(hudBox().empty());
    // The focus comes back to the window here, which looks as it did.
    before_ = focusedHere;
    ASSERT_TRUE(sway_test::command("output " + second + " disable"));
    Box back;
    EXPECT_TRUE(qt_test::spinUntil(
        [&] {
            back = hudBox();
            return !back.empty();
        },
        3s))
        << "the HUD did not come back";
    EXPECT_NEAR(back.midX(), outputWidth / 2.0, 1.0);
}

TEST_F(LayerShellHudTest, TheWindowBelowKeepsTheFocusThroughEveryPhase) {
    const auto focused = sway_test::focusedWindow();
    ASSERT_TRUE(focused);
    ASSERT_EQ(focused->appId, "nupo-hud-target");

    ASSERT_TRUE(show(phase::Recording{0.0, 0.1f}));
    EXPECT_EQ(sway_test::focusedWindowId(), focused->id) << "the HUD took the focus when it appeared";
    for (int i = 0; i < 20; ++i) {
        controller_->update(phase::Recording{0.05 * i, static_cast<float>((i % 5) / 5.0)});
        qt_test::spinFor(50ms);
    }
    settle();
    EXPECT_EQ(sway_test::focusedWindowId(), focused->id) << "the level updates moved the focus";
    for (const AppPhase& next : {AppPhase{phase::Transcribing{}}, AppPhase{phase::Done{"入力しました"}},
                                 AppPhase{phase::Error{"失敗"}}}) {
        ASSERT_TRUE(show(next));
        EXPECT_EQ(sway_test::focusedWindowId(), focused->id) << "phase " << next.index();
    }
}

TEST_F(LayerShellHudTest, TheSpinnerTurnsOnItsOwnUntilTheHudHides) {
    ASSERT_TRUE(show(phase::Transcribing{}));
    const std::size_t shown = panel().framesDrawn();
    qt_test::spinFor(500ms);
    // Twelve steps a second.
    EXPECT_GE(panel().framesDrawn(), shown + 3);
    controller_->update(phase::Idle{});
    const std::size_t hidden = panel().framesDrawn();
    qt_test::spinFor(300ms);
    EXPECT_EQ(panel().framesDrawn(), hidden) << "frames kept coming for a hidden HUD";
}

TEST_F(LayerShellHudTest, HidesAgainWhenToldAndAfterADoneMessage) {
    ASSERT_TRUE(show(phase::Transcribing{}));
    ASSERT_FALSE(hudBox().empty());
    controller_->update(phase::Idle{});
    settle();
    EXPECT_FALSE(panel().mapped());
    EXPECT_TRUE(hudBox().empty()) << "the HUD stayed on the screen";

    // Shown again it comes back, and a result goes away by itself.
    ASSERT_TRUE(show(phase::Done{"コピーしました"}));
    EXPECT_FALSE(hudBox("hud-done").empty());
    EXPECT_TRUE(qt_test::spinUntil([&] { return !panel().mapped(); }, 3s));
    settle();
    EXPECT_TRUE(hudBox().empty());
}

TEST_F(LayerShellHudTest, LevelUpdatesReuseTheBuffersAndALongMessageGrowsThem) {
    ASSERT_TRUE(show(phase::Recording{0.0, 0.0f}));
    const std::size_t framesBefore = panel().framesDrawn();
    for (int i = 0; i < 40; ++i) {
        controller_->update(phase::Recording{0.05 * i, static_cast<float>((i % 7) / 7.0)});
        qt_test::spinFor(10ms);
    }
    settle();
    EXPECT_GE(panel().framesDrawn(), framesBefore + 20);
    EXPECT_EQ(panel().bufferAllocations(), 1u);
    const Box recording = hudBox();

    const std::string longMessage(
        "音声ファイルを読み込めませんでした。マイクの設定を確かめてから、もう一度話してください。"
        "同じことが続くときは設定画面の権限タブを開いてください。"
        "それでも直らないときは、録音したファイルが設定フォルダーの中に残っているかを確かめ、"
        "プログラムを一度終えてから起動し直してください。");
    ASSERT_TRUE(show(phase::Error{longMessage}));
    EXPECT_EQ(panel().bufferAllocations(), 2u);
    EXPECT_GT(panel().frame().size.width, FloatingHUDController::panelStyle.contentSize.width);
    EXPECT_GT(panel().frame().size.height, FloatingHUDController::panelStyle.contentSize.height);
    EXPECT_EQ(panel().bufferSize(), (layer_hud::SurfaceSize{static_cast<int>(panel().frame().size.width),
                                                            static_cast<int>(panel().frame().size.height)}));
    const Box error = hudBox("hud-error");
    EXPECT_GT(error.width(), recording.width());
    EXPECT_NEAR(error.midX(), outputWidth / 2.0, 1.0);
}

struct ClickCase {
    const char* what;
    bool ignoresMouse;
    const char* focusedAfter;
};

class LayerShellHudClickTest : public LayerShellHudTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(LayerShellHudClickTest, AClickOnTheHudReachesTheWindowBelowOnlyWithTheEmptyInputRegion) {
    // Two windows side by side under the HUD; the left one has the focus.
    auto right = sway_test::openTerminal("nupo-hud-right");
    ASSERT_TRUE(right);
    ASSERT_TRUE(sway_test::command("[app_id=nupo-hud-target] focus"));
    qt_test::spinFor(100ms);
    before_ = sway_test::screenshot(output);

    HudPanelStyle style;
    style.ignoresMouseEvents = GetParam().ignoresMouse;
    HUDViewModel model;
    model.setPhase(phase::Transcribing{});
    auto made = host_.makePanel(style);
    auto& hud = static_cast<LayerShellHudPanel&>(*made);
    hud.setContent(model);
    hud.setFrameOrigin({0, FloatingHUDController::bottomMargin});
    hud.orderFrontRegardless();
    ASSERT_TRUE(qt_test::spinUntil([&] { return hud.mapped(); }));
    settle();
    const Box box = hudBox();
    ASSERT_FALSE(box.empty());
    const auto rightWindow = sway_test::windowWithAppId("nupo-hud-right");
    ASSERT_TRUE(rightWindow);
    const int x = box.right - 20;
    const int y = (box.top + box.bottom) / 2;
    ASSERT_GT(x, rightWindow->x) << "the HUD does not reach over the right window";

    ASSERT_TRUE(sway_test::command("seat - cursor set " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_TRUE(sway_test::command("seat - cursor press button1"));
    ASSERT_TRUE(sway_test::command("seat - cursor release button1"));
    settle();
    EXPECT_EQ(sway_test::focusedAppId(), GetParam().focusedAfter);
    made.reset();
    right.reset();
    sway_test::waitUntilClosed("nupo-hud-right");
}

INSTANTIATE_TEST_SUITE_P(InputRegion, LayerShellHudClickTest,
                         ::testing::Values(ClickCase{"empty", true, "nupo-hud-right"},
                                           // The control: a surface that takes clicks keeps them.
                                           ClickCase{"whole", false, "nupo-hud-target"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(LayerShellHudTest, DrawsAtTheOutputScale) {
    ASSERT_TRUE(sway_test::command(std::string("output ") + output + " scale 2"));
    qt_test::spinFor(100ms);
    before_ = sway_test::screenshot(output);
    host_.roundtrip();

    ASSERT_TRUE(show(phase::Transcribing{}));
    EXPECT_EQ(panel().scale(), 2);
    EXPECT_EQ(panel().bufferSize().width, 2 * static_cast<int>(panel().frame().size.width));
    // The screenshot is in the output's pixels: the 48 points are 96 of them.
    const Box box = hudBox("hud-scale-2");
    sway_test::command(std::string("output ") + output + " scale 1");
    ASSERT_FALSE(box.empty());
    EXPECT_NEAR(box.midX(), outputWidth / 2.0, 2.0);
    EXPECT_LT(box.bottom, outputHeight - 2 * FloatingHUDController::bottomMargin);
    EXPECT_GT(box.bottom,
              outputHeight - 2 * FloatingHUDController::bottomMargin - panel().frame().size.height);
}

}  // namespace
}  // namespace nupo
