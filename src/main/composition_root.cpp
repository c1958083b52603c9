#include "main/composition_root.h"

#include <xcb/xcb.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/settings/engine_settings_model.h"
#include "app/shell/app_delegate.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/io/user_folders.h"
#include "core/model/app_settings.h"
#include "core/model/engine_settings.h"
#include "core/model/file_key_value_store.h"
#include "engines/openai_chat/openai_chat_discovery.h"
#include "main/desktop_engines.h"
#include "main/desktop_plan.h"
#include "main/session_probe.h"
#include "main/wayland_stand_ins.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/linux_secure_input.h"
#include "platform/linux/desktop/linux_system_settings.h"
#include "platform/linux/desktop/linux_workspace.h"
#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/gstreamer/gst_audio_input.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"
#include "platform/linux/gstreamer/gst_sound_output.h"
#include "platform/linux/portal/portal_bus.h"
#include "platform/linux/portal/portal_clipboard.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_key_synthesizer.h"
#include "platform/linux/portal/remote_desktop_session.h"
#include "platform/linux/process/process_launcher.h"
#include "platform/linux/qt/qt_application.h"
#include "platform/linux/qt/qt_executor.h"
#include "platform/linux/qt/qt_hud_panel.h"
#include "platform/linux/qt/qt_status_item.h"
#include "platform/linux/qt/single_instance.h"
#include "platform/linux/qt_settings/qt_settings_window.h"
#include "platform/linux/session/session_watch.h"
#include "platform/linux/wayland/key_synthesizer_router.h"
#include "platform/linux/wayland/wayland_pasteboard.h"
#include "platform/linux/wayland/wayland_virtual_keyboard.h"
#include "platform/linux/wayland_hud/layer_shell_hud.h"
#include "platform/linux/wayland_hud/notification_hud.h"
#include "platform/linux/wayland_input/wayland_desktop_event_source.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11_clipboard/x11_pasteboard.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"
#include "platform/linux/x11_input/x11_key_synthesizer.h"

namespace nupo {
namespace {

void say(const std::string& line) { std::clog << "nupo2: " << line << '\n' << std::flush; }

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

std::optional<std::string> x11UnavailableReason(const char* display) {
    if (!isSet(display)) {
        return std::string("no X11 display (DISPLAY is not set): start nupo2 in a desktop session");
    }
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return "cannot open the X11 display " + std::string(display);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> desktopUnavailableReason(const char* display, const char* waylandDisplay) {
    if (!isSet(waylandDisplay)) return x11UnavailableReason(display);
    if (waylandDisplayAnswers(waylandDisplay)) return std::nullopt;
    const std::string wayland = "cannot reach the Wayland display " + std::string(waylandDisplay);
    if (!isSet(display)) return wayland + ": start nupo2 in a desktop session";
    if (!x11UnavailableReason(display)) return std::nullopt;
    return wayland + " nor open the X11 display " + std::string(display);
}

std::string selfCheckInputPath() {
    return std::string(
        pathName(planDesktop(probeSession(), BuiltBackends::everything()).choice(DesktopNeed::keys).path));
}

int runTriggerCommand(TriggerCommand command, bool english) {
    int argc = 1;
    char name[] = "nupo2";
    char* argv[] = {name, nullptr};
    // QtDBus wants the application object; no display is needed for this.
    QCoreApplication application(argc, argv);
    const std::string failure = SingleInstance::sendTrigger(QDBusConnection::sessionBus(), command, english);
    if (failure.empty()) return 0;
    say(failure);
    return 1;
}

int runDesktopProgram(int argc, char** argv) {
    // What the session offers decides each need's backend, once, before Qt picks its platform.
    const SessionOffer offer = probeSession();
    const DesktopPlan plan = planDesktop(offer, BuiltBackends::everything());
    // X11 only in an X11 session: under XWayland neither its keys nor its paste reach Wayland
    // windows. Our own windows may still fall back to XWayland when Qt lacks its Wayland plugin.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", !plan.wayland ? "xcb" : offer.x11Display ? "wayland;xcb" : "wayland", 1);
    QApplication qtApplication(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nupo2"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.nupo.nupo2"));

    // One program per session: a later launch hands over before building anything.
    SingleInstance singleInstance;
    const SingleInstance::Result claim = singleInstance.claim();
    switch (claim.outcome) {
        case SingleInstance::Outcome::handedOver:
            say("already running: asked it to open its settings window");
            return 0;
        case SingleInstance::Outcome::failed:
            say("another nupo 2 holds " + std::string(SingleInstance::serviceName) + " but did not answer (" +
                claim.detail + ")");
            return 1;
        case SingleInstance::Outcome::noBus:
            say("no session bus (" + claim.detail + "): a second launch will not find this one");
            break;
        case SingleInstance::Outcome::first: break;
    }
    say(plan.wayland ? "Wayland session: the path of each need" : "X11 session: the path of each need");
    for (const std::string& line : planLogLines(plan)) say("  " + line);

    QtExecutor executor;
    const UserFolders folders = UserFolders::fromEnvironment();
    FileKeyValueStore userDefaults(folders.settingsFolder());
    // IPADIC loads on a thread of its own while the program starts.
    auto tokenizer = std::make_shared<BackgroundMecabTokenizer>();

    // The engines, from their own record in the same store. Its unreadable-record notice goes
    // to the log and, once, to the HUD at launch.
    EngineSettingsLoadReport engineSettings = EngineSettings::loadReporting(userDefaults);
    if (engineSettings.problem) say(engineSettings.notice());
    const char* path = std::getenv("PATH");
    // Outlives the engines: the managed server is its service, ended before it goes.
    ProcessLauncher serviceLauncher;
    DesktopEngines engines(
        executor, serviceLauncher,
        DesktopEngineOptions{engineSettings.settings, path ? path : "", folders.modelsFolder(),
                             childGuardBesideProgram(), std::make_shared<GstRecordingDecoder>()});
    say(engines.speechPlan().summary);
    say(describeLanguageModelChoice(engineSettings.settings));

    // The engine section of the settings window. A new chat server or speech engine takes over
    // at once; work in flight finishes on the engine it began with.
    OpenAiChatDiscovery discovery;
    EngineSettingsModel engineSettingsModel(EngineSettingsServices{executor, userDefaults, discovery},
                                            engineSettings.settings,
                                            [&engines](const EngineSettings& changed) {
                                                engines.useLanguageModel(changed);
                                                say(describeLanguageModelChoice(changed));
                                                if (engines.useSpeechEngine(changed))
                                                    say(engines.speechPlan().summary);
                                            });

    QtApplication application;
    QtStatusBar statusBar;
    QtHudPanelHost qtHudPanels;
    // On Wayland a HUD window of Qt's would be a toplevel the compositor focuses: an overlay
    // layer surface where there is a layer shell, else no window at all (the panel icon shows
    // the phases, notifications the messages).
    std::unique_ptr<HudPanelHost> waylandHudPanels;
    if (plan.choice(DesktopNeed::hud).path == DesktopPath::layerShell) {
        auto layer = std::make_unique<LayerShellHudPanelHost>();
        if (layer->available())
            waylandHudPanels = std::move(layer);
        else
            say("HUD: cannot use the layer shell (" + layer->unavailableReason() +
                "): notifications instead");
    }
    if (plan.wayland && !waylandHudPanels) waylandHudPanels = std::make_unique<NotificationHudPanelHost>();
    HudPanelHost& hudPanels = waylandHudPanels ? *waylandHudPanels : static_cast<HudPanelHost&>(qtHudPanels);
    // The portal's sessions, made below; the permissions tab also says how they stand.
    std::shared_ptr<portal::PortalRemoteDesktopSession> remoteDesktop;
    std::unique_ptr<portal::PortalGlobalShortcuts> globalShortcuts;
    DesktopPaths desktopPaths;
    if (plan.wayland) {
        desktopPaths = [rows = planRows(plan), &remoteDesktop, &globalShortcuts] {
            std::vector<DesktopPathRow> shown;
            for (const NeedRow& row : rows)
                shown.push_back(DesktopPathRow{row.title, row.detail, row.advice});
            const auto add = [](DesktopPathRow& row, const std::string& advice) {
                if (advice.empty()) return;
                row.advice += (row.advice.empty() ? "" : " ") + advice;
            };
            // Rows: keys, paste, focus, visible parts.
            if (globalShortcuts) {
                add(shown[0], globalShortcuts->reason());
                add(shown[0], globalShortcuts->notice());
            }
            if (remoteDesktop) add(shown[1], remoteDesktop->reason());
            return shown;
        };
    }
    QtSettingsWindowHost settingsWindows(&engineSettingsModel, desktopPaths);
    GstAudioInput audioInput;
    GstSoundOutput soundOutput;
    const std::shared_ptr<DBusConnection> sessionBus = DBusConnection::session();
    // One watch of the session's buses for the key source and secure input alike.
    const auto sessionWatch = std::make_shared<SessionWatch>(sessionBus, DBusConnection::system());
    std::unique_ptr<DesktopEventSource> desktopEvents;
    // On Wayland the keys the user holds are known only where evdev is read.
    std::function<std::uint64_t()> heldModifiers;
    if (plan.wayland) {
        auto waylandEvents = std::make_unique<WaylandDesktopEventSource>(executor, sessionWatch);
        heldModifiers = [source = waylandEvents.get()] { return source->heldModifierFlags(); };
        desktopEvents = std::move(waylandEvents);
    } else {
        desktopEvents = std::make_unique<X11DesktopEventSource>(executor, sessionWatch);
    }
    // The main thread's questions to the display (the active window) and its keystrokes go over
    // one connection; under Wayland it reaches XWayland's windows, when there is an XWayland.
    const std::shared_ptr<x11::X11Connection> mainDisplay =
        offer.x11Display ? x11::X11Connection::open({}) : nullptr;
    FrontmostWindowSource frontmostSource = FrontmostWindowSource::x11;
    if (plan.wayland) {
        frontmostSource = plan.choice(DesktopNeed::activeApplication).path == DesktopPath::swayIpc
                              ? FrontmostWindowSource::sway
                              : FrontmostWindowSource::atspi;
    }
    LinuxAccessibility accessibility(
        sessionBus,
        LinuxAccessibilityOptions{.x11Connection = mainDisplay, .frontmostSource = frontmostSource});
    LinuxSecureInput secureInput(accessibility, sessionWatch);
    const DesktopPath pasteKeyPath = plan.choice(DesktopNeed::pasteKey).path;
    const DesktopPath clipboardPath = plan.choice(DesktopNeed::clipboard).path;
    const bool portalKeys = plan.choice(DesktopNeed::keys).path == DesktopPath::portal;
    // One connection to the portal for everything we ask of it.
    std::shared_ptr<portal::PortalBus> portalBus;
    if (pasteKeyPath == DesktopPath::portal || clipboardPath == DesktopPath::portal || portalKeys) {
        if (std::shared_ptr<DBusConnection> portalConnection = DBusConnection::session())
            portalBus = std::make_shared<portal::PortalBus>(std::move(portalConnection));
    }
    // One remote desktop session for the paste key and, without data-control, the clipboard.
    // The desktop asks for consent once: it is kept as a restore token beside the settings.
    if (portalBus && (pasteKeyPath == DesktopPath::portal || clipboardPath == DesktopPath::portal)) {
        remoteDesktop = std::make_shared<portal::PortalRemoteDesktopSession>(
            portalBus, portal::RemoteDesktopOptions{folders.configHome / "nupo-2" / "portal-restore-token",
                                                    clipboardPath == DesktopPath::portal});
    }
    std::unique_ptr<KeySynthesizer> keySynthesizer;
    if (!plan.wayland) {
        keySynthesizer = std::make_unique<X11KeySynthesizer>(mainDisplay);
    } else {
        std::unique_ptr<KeySynthesizer> waylandKeys;
        if (pasteKeyPath == DesktopPath::virtualKeyboard)
            waylandKeys = std::make_unique<WaylandKeySynthesizer>(heldModifiers);
        else if (pasteKeyPath == DesktopPath::portal && remoteDesktop)
            waylandKeys = std::make_unique<portal::PortalKeySynthesizer>(remoteDesktop, heldModifiers);
        else
            waylandKeys = std::make_unique<NoKeySynthesizer>();
        // XTest reaches XWayland's windows only: the chord goes there while one has the focus.
        if (mainDisplay) {
            // Only sway can tell; elsewhere the chord goes the Wayland way.
            std::function<bool()> focusIsXWayland;
            if (frontmostSource == FrontmostWindowSource::sway)
                focusIsXWayland = [&accessibility] { return accessibility.isFocusedWindowXWayland(); };
            keySynthesizer = std::make_unique<KeySynthesizerRouter>(
                std::move(waylandKeys), std::make_unique<X11KeySynthesizer>(mainDisplay),
                std::move(focusIsXWayland));
        } else {
            keySynthesizer = std::move(waylandKeys);
        }
    }
    std::unique_ptr<Pasteboard> clipboard;
    std::unique_ptr<Pasteboard> primarySelection;
    try {
        if (clipboardPath == DesktopPath::x11) {
            clipboard = std::make_unique<X11Pasteboard>(X11Selection::clipboard);
            primarySelection = std::make_unique<X11Pasteboard>(X11Selection::primary);
        } else if (clipboardPath == DesktopPath::xwayland) {
            // A failing XWayland costs the clipboard, not the program.
            try {
                clipboard = std::make_unique<X11Pasteboard>(X11Selection::clipboard);
                primarySelection = std::make_unique<X11Pasteboard>(X11Selection::primary);
            } catch (const std::exception& error) {
                say(std::string("cannot use the clipboard through XWayland: ") + error.what());
                clipboard = std::make_unique<UnavailablePasteboard>();
                primarySelection.reset();
            }
        } else if (clipboardPath == DesktopPath::dataControl) {
            clipboard = std::make_unique<WaylandPasteboard>(WaylandSelection::clipboard);
        } else if (clipboardPath == DesktopPath::portal && remoteDesktop) {
            clipboard = std::make_unique<portal::PortalClipboard>(remoteDesktop);
        } else {
            clipboard = std::make_unique<UnavailablePasteboard>();
        }
    } catch (const std::exception& error) {
        say(std::string(clipboardPath == DesktopPath::x11 ? "cannot use the X11 clipboard: "
                                                          : "cannot use the Wayland clipboard: ") +
            error.what());
        return 1;
    }
    if (clipboardPath == DesktopPath::dataControl) {
        // Not every compositor has the primary selection in its data-control.
        try {
            primarySelection = std::make_unique<WaylandPasteboard>(WaylandSelection::primary);
        } catch (const std::exception& error) {
            say(std::string("no primary selection: ") + error.what());
        }
    }
    // The clipboard listens to the session before it starts.
    if (remoteDesktop) remoteDesktop->start();
    LinuxWorkspace workspace(sessionBus);
    LinuxSystemSettings systemSettings(sessionBus);

    AppPorts ports{application,   statusBar,       settingsWindows, hudPanels,
                   audioInput,    soundOutput,     *desktopEvents,  secureInput,
                   accessibility, *keySynthesizer, *clipboard,      primarySelection.get(),
                   workspace,     systemSettings};
    AppEngines appEngines{
        engines.speechRecognizer(), engines.languageModel(), tokenizer,
        engineSettings.problem ? std::optional<std::string>(engineSettings.notice()) : std::nullopt};
    AppDelegate delegate(executor, userDefaults, ports, appEngines, AppLocations::forUser(folders));

    application.setWillTerminate([&delegate] { delegate.applicationWillTerminate(); });
    application.installSignalHandlers();
    singleInstance.setOpenSettingsHandler([&delegate] { delegate.openSettingsAction(); });
    singleInstance.setTriggerHandler([&delegate](TriggerCommand command, bool english) {
        delegate.handleTriggerCommand(command, english ? DictationMode::english : DictationMode::normal);
    });
    // The desktop's shortcuts hold the trigger where no program may read the keys. They are
    // bound for the trigger key of the stored settings, and again for each one chosen later.
    if (portalKeys && portalBus) {
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        globalShortcuts = std::make_unique<portal::PortalGlobalShortcuts>(
            portalBus,
            portal::GlobalShortcutsOptions{AppSettings::load(userDefaults).triggerKey,
                                           desktop ? desktop : ""},
            [&executor, &delegate](TriggerCommand command, DictationMode mode) {
                executor.post([&delegate, command, mode] { delegate.handleTriggerCommand(command, mode); });
            });
        globalShortcuts->start();
        delegate.onSettingsChanged = [shortcuts = globalShortcuts.get()](const AppSettings& settings) {
            shortcuts->setTriggerKey(settings.triggerKey);
        };
    }
    delegate.applicationDidFinishLaunching();
    // The managed server loads its model while the user has not yet spoken.
    engines.start();
    const int status = QApplication::exec();
    // Its handler reaches the delegate: gone first.
    delegate.onSettingsChanged = nullptr;
    globalShortcuts.reset();
    // Never left running: stopped before anything it reports to goes.
    engines.stop();
    return status;
}

}  // namespace nupo
