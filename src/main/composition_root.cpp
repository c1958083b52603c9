#include "main/composition_root.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <xcb/xcb.h>

#include "app/shell/app_delegate.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/io/user_folders.h"
#include "core/model/file_key_value_store.h"
#include "engines/none/null_language_model.h"
#include "engines/none/null_speech_recognizer.h"
#include "platform/fake/fake_key_synthesizer.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_system_settings.h"
#include "platform/fake/fake_workspace.h"
#include "platform/linux/desktop/dbus_connection.h"
#include "platform/linux/desktop/linux_accessibility.h"
#include "platform/linux/desktop/linux_secure_input.h"
#include "platform/linux/desktop/screen_lock_monitor.h"
#include "platform/linux/gstreamer/gst_audio_input.h"
#include "platform/linux/gstreamer/gst_sound_output.h"
#include "platform/linux/qt/qt_application.h"
#include "platform/linux/qt/qt_executor.h"
#include "platform/linux/qt/qt_hud_panel.h"
#include "platform/linux/qt/qt_status_item.h"
#include "platform/linux/qt/single_instance.h"
#include "platform/linux/qt_settings/qt_settings_window.h"
#include "platform/linux/x11_input/x11_desktop_event_source.h"

namespace nupo {
namespace {

void say(const std::string& line) { std::clog << "nupo2: " << line << '\n' << std::flush; }

// The pieces of the desktop that are not part of this build yet stand in as in-memory
// versions that do nothing, each announced once.
struct StandIns {
    std::unique_ptr<fake::FakeKeySynthesizer> keySynthesizer;
    fake::FakePasteboard clipboard;
    fake::FakePasteboard primarySelection;
    fake::FakeWorkspace workspace;
    fake::FakeSystemSettings systemSettings;

    explicit StandIns(const Executor& executor) : keySynthesizer(std::make_unique<fake::FakeKeySynthesizer>(executor)) {
        say("stand-in: no key synthesizer and no X11 clipboard in this build (nothing is pasted)");
        say("stand-in: no workspace or system-settings backend in this build");
    }
};

}  // namespace

std::optional<std::string> desktopUnavailableReason(const char* display) {
    if (display == nullptr || *display == '\0') {
        return std::string("no X11 display (DISPLAY is not set): start nupo2 in a desktop session");
    }
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return "cannot open the X11 display " + std::string(display);
    return std::nullopt;
}

int runDesktopProgram(int argc, char** argv) {
    // The backend speaks X11; under Wayland it runs through XWayland.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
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

    QtExecutor executor;
    const UserFolders folders = UserFolders::fromEnvironment();
    FileKeyValueStore userDefaults(folders.settingsFolder());
    // IPADIC loads on a thread of its own while the program starts.
    auto tokenizer = std::make_shared<BackgroundMecabTokenizer>();

    NullSpeechRecognizer speechRecognizer;
    NullLanguageModel languageModel;
    say("no speech engine is configured: dictations are refused until one is set up");

    QtApplication application;
    QtStatusBar statusBar;
    QtHudPanelHost hudPanels;
    QtSettingsWindowHost settingsWindows;
    GstAudioInput audioInput;
    GstSoundOutput soundOutput;
    X11DesktopEventSource desktopEvents(executor);
    const std::shared_ptr<DBusConnection> sessionBus = DBusConnection::session();
    LinuxAccessibility accessibility(sessionBus);
    const auto screenLock = std::make_shared<const ScreenLockMonitor>(sessionBus, DBusConnection::system());
    LinuxSecureInput secureInput(accessibility, screenLock);
    StandIns standIns(executor);

    AppPorts ports{application,
                   statusBar,
                   settingsWindows,
                   hudPanels,
                   audioInput,
                   soundOutput,
                   desktopEvents,
                   secureInput,
                   accessibility,
                   *standIns.keySynthesizer,
                   standIns.clipboard,
                   &standIns.primarySelection,
                   standIns.workspace,
                   standIns.systemSettings};
    AppEngines engines{speechRecognizer, languageModel, tokenizer};
    AppDelegate delegate(executor, userDefaults, ports, engines, AppLocations::forUser(folders));

    application.setWillTerminate([&delegate] { delegate.applicationWillTerminate(); });
    application.installSignalHandlers();
    singleInstance.setOpenSettingsHandler([&delegate] { delegate.openSettingsAction(); });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}

}  // namespace nupo
