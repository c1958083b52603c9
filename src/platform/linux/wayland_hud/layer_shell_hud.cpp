#include "platform/linux/wayland_hud/layer_shell_hud.h"

#include <wayland-client.h>

#include <QGuiApplication>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>

#include "app/hud/hud_view_model.h"
#include "platform/linux/qt/hud_drawing.h"
#include "platform/linux/wayland_hud/layer_shell_protocol.h"
#include "platform/linux/wayland_hud/shm_buffers.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace nupo {
namespace layer_hud {

namespace {

constexpr const char* surfaceNamespace = "nupo2-hud";

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::uint32_t globalName = 0;
    // From wl_output: the corner in the layout, the current mode in pixels, its rotation.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t modeWidth = 0;
    std::int32_t modeHeight = 0;
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t scale = 1;
    // From xdg-output, which knows the logical layout (fractional scales included).
    bool hasLogical = false;
    std::int32_t logicalX = 0;
    std::int32_t logicalY = 0;
    std::int32_t logicalWidth = 0;
    std::int32_t logicalHeight = 0;
    std::string name;

    OutputGeometry geometry() const {
        OutputGeometry g;
        g.name = name;
        g.scale = std::max(1, scale);
        if (hasLogical) {
            g.x = logicalX;
            g.y = logicalY;
            g.width = logicalWidth;
            g.height = logicalHeight;
            return g;
        }
        const bool turned = transform % 2 == 1;  // 90 and 270 degrees, flipped or not
        g.x = x;
        g.y = y;
        g.width = (turned ? modeHeight : modeWidth) / g.scale;
        g.height = (turned ? modeWidth : modeHeight) / g.scale;
        return g;
    }
};

class Display {
public:
    explicit Display(const std::string& displayName) {
        display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
        if (!display) {
            reason = displayName.empty() && !std::getenv("WAYLAND_DISPLAY")
                         ? "no Wayland display (WAYLAND_DISPLAY is not set)"
                         : systemError("cannot connect to the Wayland display");
            return;
        }
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        if (wl_display_roundtrip(display) < 0) {
            reason = systemError("the Wayland display closed the connection");
            return;
        }
        // The outputs may have come before the output manager.
        for (const auto& output : outputs) describe(*output);
        if (wl_display_roundtrip(display) < 0) {
            reason = systemError("the Wayland display closed the connection");
            return;
        }
        if (!compositor || !shm) {
            reason = "the Wayland display offers no wl_compositor or wl_shm";
            return;
        }
        if (!layerShell) {
            reason = "the compositor has no layer shell (zwlr_layer_shell_v1)";
            return;
        }
        reader = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
        QObject::connect(reader.get(), &QSocketNotifier::activated, [this] { readable(); });
        writer = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Write);
        writer->setEnabled(false);
        QObject::connect(writer.get(), &QSocketNotifier::activated, [this] { flush(); });
        connected = true;
    }

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    ~Display() {
        reader.reset();
        writer.reset();
        for (const auto& output : outputs) release(*output);
        outputs.clear();
        if (outputManager) zxdg_output_manager_v1_destroy(outputManager);
        if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }

    bool usable() const { return connected && !lost; }

    std::string unavailableReason() const {
        if (lost) return reason.empty() ? "the connection to the Wayland display was lost" : reason;
        return reason;
    }

    // After requests: sends them, or waits until the socket takes more.
    void flush() {
        if (!usable()) return;
        if (wl_display_flush(display) < 0) {
            if (errno == EAGAIN) {
                writer->setEnabled(true);
                return;
            }
            fail(systemError("the connection to the Wayland display failed"));
            return;
        }
        writer->setEnabled(false);
    }

    bool roundtrip() {
        if (!usable()) return false;
        if (wl_display_roundtrip(display) < 0) {
            fail(systemError("the connection to the Wayland display failed"));
            return false;
        }
        return true;
    }

    std::vector<OutputGeometry> geometries() const {
        std::vector<OutputGeometry> result;
        for (const auto& output : outputs) result.push_back(output->geometry());
        return result;
    }

    std::vector<std::int32_t> scales() const {
        std::vector<std::int32_t> result;
        for (const auto& output : outputs) result.push_back(std::max(1, output->scale));
        return result;
    }

    const Output* find(wl_output* output) const {
        for (const auto& o : outputs) {
            if (o->output == output) return o.get();
        }
        return nullptr;
    }

    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    std::uint32_t compositorVersion = 0;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;

private:
    void readable() {
        if (!usable()) return;
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                fail(systemError("the connection to the Wayland display failed"));
                return;
            }
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            fail(systemError("the connection to the Wayland display failed"));
            return;
        }
        flush();
    }

    void fail(std::string why) {
        if (lost) return;
        lost = true;
        reason = std::move(why);
        if (reader) reader->setEnabled(false);
        if (writer) writer->setEnabled(false);
    }

    void describe(Output& output) {
        if (!outputManager || output.xdgOutput) return;
        output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(outputManager, output.output);
        zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
    }

    static void release(Output& output) {
        if (output.xdgOutput) zxdg_output_v1_destroy(output.xdgOutput);
        if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(output.output);
        } else {
            wl_output_destroy(output.output);
        }
    }

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        auto* self = static_cast<Display*>(data);
        const auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
        if (is(wl_compositor_interface) && !self->compositor) {
            self->compositorVersion = std::min(version, 4u);
            self->compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, self->compositorVersion));
        } else if (is(wl_shm_interface) && !self->shm) {
            self->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (is(zwlr_layer_shell_v1_interface) && !self->layerShell) {
            self->layerShell = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 3u)));
        } else if (is(zxdg_output_manager_v1_interface) && !self->outputManager) {
            self->outputManager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        } else if (is(wl_output_interface)) {
            auto output = std::make_unique<Output>();
            output->globalName = name;
            output->output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
            wl_output_add_listener(output->output, &outputListener, output.get());
            self->describe(*output);
            self->outputs.push_back(std::move(output));
        }
    }

    static void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* self = static_cast<Display*>(data);
        for (auto it = self->outputs.begin(); it != self->outputs.end(); ++it) {
            if ((*it)->globalName != name) continue;
            release(**it);
            self->outputs.erase(it);
            return;
        }
    }

    static constexpr wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

    static Output& out(void* data) { return *static_cast<Output*>(data); }
    static void onGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                           std::int32_t, const char*, const char*, std::int32_t transform) {
        out(data).x = x;
        out(data).y = y;
        out(data).transform = transform;
    }
    static void onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                       std::int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
        out(data).modeWidth = width;
        out(data).modeHeight = height;
    }
    static void onDone(void*, wl_output*) {}
    static void onScale(void* data, wl_output*, std::int32_t factor) { out(data).scale = factor; }
    static void onOutputName(void*, wl_output*, const char*) {}
    static void onOutputDescription(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener outputListener = {onGeometry, onMode,       onDone,
                                                          onScale,    onOutputName, onOutputDescription};

    static void onLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        out(data).hasLogical = true;
        out(data).logicalX = x;
        out(data).logicalY = y;
    }
    static void onLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        out(data).hasLogical = true;
        out(data).logicalWidth = width;
        out(data).logicalHeight = height;
    }
    static void onXdgDone(void*, zxdg_output_v1*) {}
    static void onName(void* data, zxdg_output_v1*, const char* name) { out(data).name = name; }
    static void onDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener xdgOutputListener = {onLogicalPosition, onLogicalSize, onXdgDone,
                                                                  onName, onDescription};

    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    // Stable addresses: the listeners hold them.
    std::list<std::unique_ptr<Output>> outputs;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    bool connected = false;
    bool lost = false;
    std::string reason;
};

}  // namespace layer_hud

using layer_hud::Display;
using layer_hud::ShmBuffers;
using layer_hud::SurfaceSize;
using Clock = HudRowAnimation::Clock;

// ---- LayerShellHudPanelHost ---------------------------------------------------------------

LayerShellHudPanelHost::LayerShellHudPanelHost(const std::string& displayName)
    : display_(std::make_shared<Display>(displayName)) {}

LayerShellHudPanelHost::~LayerShellHudPanelHost() = default;

bool LayerShellHudPanelHost::available() const { return display_->usable(); }

std::string LayerShellHudPanelHost::unavailableReason() const { return display_->unavailableReason(); }

std::unique_ptr<HudPanel> LayerShellHudPanelHost::makePanel(const HudPanelStyle& style) {
    return std::make_unique<LayerShellHudPanel>(display_, style);
}

std::vector<HudScreen> LayerShellHudPanelHost::screens() const {
    return layer_hud::portScreens(display_->geometries());
}

std::optional<HudScreen> LayerShellHudPanelHost::mainScreen() const { return std::nullopt; }

HudPoint LayerShellHudPanelHost::mouseLocation() const {
    const std::vector<HudScreen> all = screens();
    if (all.empty()) return {};
    return {all.front().frame.midX(), all.front().frame.midY()};
}

std::vector<layer_hud::OutputGeometry> LayerShellHudPanelHost::outputs() const {
    return display_->geometries();
}

bool LayerShellHudPanelHost::roundtrip() { return display_->roundtrip(); }

// ---- LayerShellHudPanel -------------------------------------------------------------------

struct LayerShellHudPanel::Impl {
    Impl(std::shared_ptr<Display> connection, const HudPanelStyle& panelStyle)
        : display(std::move(connection)), style(panelStyle), buffers(display->shm) {
        size = layer_hud::logicalSize(style.contentSize);
        frameTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frameTimer, &QTimer::timeout, [this] { tick(); });
        buffers.setReleased([this] {
            if (frameWaiting) draw();
        });
    }

    ~Impl() {
        frameTimer.stop();
        destroySurface();
    }

    HudTheme theme() const {
        // A buffer's image measures text as the painter on it will.
        return HudTheme::fromPalette(QGuiApplication::palette(), probe.logicalDpiY(), !style.opaque);
    }

    void showPhase(const AppPhase& phase) {
        animation.setRow(hudContent(phase), Clock::now());
        fitToRow();
        if (!surface) return;
        draw();
        if (animation.moving(Clock::now()) && !frameTimer.isActive())
            frameTimer.start(HudRowAnimation::animationFrameTime);
    }

    void fitToRow() {
        const QSizeF minimum(style.contentSize.width, style.contentSize.height);
        const std::optional<HudRow>& row = animation.row();
        const QSizeF wanted = row ? hudPanelSize(*row, minimum, theme()) : minimum;
        size = layer_hud::logicalSize({wanted.width(), wanted.height()});
    }

    void present() {
        onScreen = true;
        if (!display->usable()) return;
        if (!surface) {
            makeSurface();
        } else {
            draw();
        }
        if (animation.moving(Clock::now()) && !frameTimer.isActive())
            frameTimer.start(HudRowAnimation::animationFrameTime);
    }

    void makeSurface() {
        surface = wl_compositor_create_surface(display->compositor);
        wl_surface_add_listener(surface, &surfaceListener, this);
        if (style.ignoresMouseEvents) {
            // Nothing in the region: every click goes to the window below.
            wl_region* nowhere = wl_compositor_create_region(display->compositor);
            wl_surface_set_input_region(surface, nowhere);
            wl_region_destroy(nowhere);
        }
        // No output named: the compositor puts it on the one the user works on.
        layer = zwlr_layer_shell_v1_get_layer_surface(
            display->layerShell, surface, nullptr,
            style.floatsAboveWindows ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_TOP,
            layer_hud::surfaceNamespace);
        zwlr_layer_surface_v1_add_listener(layer, &layerListener, this);
        zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
        // Zero: kept clear of the panels and docks that reserve space, never reserving any.
        zwlr_layer_surface_v1_set_exclusive_zone(layer, 0);
        // The HUD never takes the keyboard, whatever the style says: the paste target keeps it.
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer,
                                                         ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        requestedSize = size;
        zwlr_layer_surface_v1_set_size(layer, static_cast<std::uint32_t>(size.width),
                                       static_cast<std::uint32_t>(size.height));
        requestedMargin = marginPixels();
        zwlr_layer_surface_v1_set_margin(layer, 0, 0, requestedMargin, 0);
        // The first commit carries no buffer; the compositor answers with a configure.
        wl_surface_commit(surface);
        display->flush();
    }

    void destroySurface() {
        if (layer) zwlr_layer_surface_v1_destroy(layer);
        if (surface) wl_surface_destroy(surface);
        layer = nullptr;
        surface = nullptr;
        configured = false;
        frameWaiting = false;
        entered.clear();
        last = nullptr;
        display->flush();
    }

    std::int32_t marginPixels() const { return static_cast<std::int32_t>(std::lround(margin)); }

    std::int32_t currentScale() const {
        std::vector<std::int32_t> scales;
        for (wl_output* output : entered) {
            if (const layer_hud::Output* o = display->find(output)) scales.push_back(std::max(1, o->scale));
        }
        return layer_hud::surfaceScale(scales, display->scales());
    }

    void draw() {
        if (!surface || !configured || !display->usable()) return;
        const std::int32_t newScale = currentScale();
        const SurfaceSize pixels = layer_hud::bufferSize(size, newScale);
        ShmBuffers::Buffer* buffer = buffers.acquire(pixels);
        if (!buffer) {
            // Both are on screen: the next release draws.
            frameWaiting = true;
            return;
        }
        frameWaiting = false;
        paint(buffer->image, newScale);
        if (size != requestedSize) {
            requestedSize = size;
            zwlr_layer_surface_v1_set_size(layer, static_cast<std::uint32_t>(size.width),
                                           static_cast<std::uint32_t>(size.height));
        }
        if (marginPixels() != requestedMargin) {
            requestedMargin = marginPixels();
            zwlr_layer_surface_v1_set_margin(layer, 0, 0, requestedMargin, 0);
        }
        if (display->compositorVersion >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
            wl_surface_set_buffer_scale(surface, newScale);
        wl_surface_attach(surface, buffer->buffer, 0, 0);
        if (display->compositorVersion >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
            wl_surface_damage_buffer(surface, 0, 0, pixels.width, pixels.height);
        } else {
            wl_surface_damage(surface, 0, 0, size.width, size.height);
        }
        wl_surface_commit(surface);
        ShmBuffers::markAttached(*buffer);
        last = buffer;
        scale = newScale;
        drawnSize = pixels;
        ++frames;
        display->flush();
    }

    void paint(QImage& image, std::int32_t at) {
        image.setDevicePixelRatio(at);
        image.fill(Qt::transparent);
        const std::optional<HudRow>& row = animation.row();
        if (!row) return;
        QPainter painter(&image);
        const HudTheme hudTheme = theme();
        const HudLayout layout = layoutHudRow(*row, QSizeF(size.width, size.height), hudTheme);
        paintHudRow(painter, *row, layout, hudTheme, animation.state(Clock::now()));
    }

    void tick() {
        const Clock::time_point now = Clock::now();
        if (!surface || !animation.moving(now)) {
            frameTimer.stop();
            draw();
            return;
        }
        animation.advance(now);
        const auto interval = animation.frameInterval(now);
        if (frameTimer.intervalAsDuration() != interval) frameTimer.setInterval(interval);
        draw();
    }

    void configure(std::uint32_t serial) {
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        configured = true;
        draw();
    }

    void closed() {
        // Its output went away. While it should be seen the compositor is asked for another
        // one, after a moment, so that a compositor left without outputs is not asked in a loop.
        frameTimer.stop();
        destroySurface();
        if (!onScreen) return;
        QTimer::singleShot(reopenDelay, &frameTimer, [this] {
            if (onScreen && !surface && display->usable() && !display->geometries().empty()) present();
        });
    }

    void enter(wl_output* output) {
        if (std::find(entered.begin(), entered.end(), output) == entered.end()) entered.push_back(output);
        if (currentScale() != scale) draw();
    }

    void leave(wl_output* output) {
        entered.erase(std::remove(entered.begin(), entered.end(), output), entered.end());
        if (!entered.empty() && currentScale() != scale) draw();
    }

    static Impl& self(void* data) { return *static_cast<Impl*>(data); }
    static void onEnter(void* data, wl_surface*, wl_output* output) { self(data).enter(output); }
    static void onLeave(void* data, wl_surface*, wl_output* output) { self(data).leave(output); }
    static constexpr wl_surface_listener surfaceListener = {onEnter, onLeave};

    static void onConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t,
                            std::uint32_t) {
        self(data).configure(serial);
    }
    static void onClosed(void* data, zwlr_layer_surface_v1*) { self(data).closed(); }
    static constexpr zwlr_layer_surface_v1_listener layerListener = {onConfigure, onClosed};

    std::shared_ptr<Display> display;
    HudPanelStyle style;
    HudPoint origin;
    double margin = 0.0;
    HudRowAnimation animation;
    // Also the context of the reopening after a close: gone with the panel.
    QTimer frameTimer;
    // Between orderFrontRegardless and orderOut.
    bool onScreen = false;
    static constexpr auto reopenDelay = std::chrono::milliseconds(100);
    // Measures like the buffers it stands for.
    QImage probe{1, 1, QImage::Format_ARGB32_Premultiplied};
    SurfaceSize size;
    SurfaceSize requestedSize;
    std::int32_t requestedMargin = 0;

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    bool configured = false;
    bool frameWaiting = false;
    std::vector<wl_output*> entered;
    ShmBuffers buffers;
    ShmBuffers::Buffer* last = nullptr;
    std::int32_t scale = 1;
    SurfaceSize drawnSize{0, 0};
    std::size_t frames = 0;
};

LayerShellHudPanel::LayerShellHudPanel(std::shared_ptr<layer_hud::Display> display,
                                       const HudPanelStyle& style)
    : impl_(std::make_unique<Impl>(std::move(display), style)) {}

LayerShellHudPanel::~LayerShellHudPanel() {
    observation_.reset();
    impl_.reset();
}

HudRect LayerShellHudPanel::frame() const {
    return {impl_->origin, {static_cast<double>(impl_->size.width), static_cast<double>(impl_->size.height)}};
}

void LayerShellHudPanel::setFrameOrigin(HudPoint origin) {
    impl_->origin = origin;
    const std::optional<double> margin =
        layer_hud::bottomMargin(origin, layer_hud::portScreens(impl_->display->geometries()));
    impl_->margin = margin.value_or(0.0);
    if (impl_->surface && impl_->marginPixels() != impl_->requestedMargin) impl_->draw();
}

void LayerShellHudPanel::orderFrontRegardless() { impl_->present(); }

void LayerShellHudPanel::orderOut() {
    impl_->onScreen = false;
    impl_->frameTimer.stop();
    impl_->destroySurface();
}

void LayerShellHudPanel::setContent(const HUDViewModel& viewModel) {
    Impl* impl = impl_.get();
    impl->showPhase(viewModel.phase());
    observation_ = viewModel.observe([impl](const AppPhase& phase) { impl->showPhase(phase); });
}

bool LayerShellHudPanel::mapped() const { return impl_->configured && impl_->frames > 0 && impl_->last; }

double LayerShellHudPanel::bottomMargin() const { return impl_->margin; }

std::int32_t LayerShellHudPanel::scale() const { return impl_->scale; }

layer_hud::SurfaceSize LayerShellHudPanel::bufferSize() const { return impl_->drawnSize; }

std::size_t LayerShellHudPanel::bufferAllocations() const { return impl_->buffers.allocations(); }

std::size_t LayerShellHudPanel::framesDrawn() const { return impl_->frames; }

const std::optional<HudRow>& LayerShellHudPanel::row() const { return impl_->animation.row(); }

QImage LayerShellHudPanel::lastFrame() const { return impl_->last ? impl_->last->image.copy() : QImage(); }

}  // namespace nupo
