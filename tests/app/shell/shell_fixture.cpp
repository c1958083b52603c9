#include "app/shell/shell_fixture.h"

#include <stdlib.h>

#include <system_error>
#include <variant>

#include "core/model/overloaded.h"

namespace nupo::testing {

std::string describePhase(const AppPhase& phase) {
    auto mode = [](DictationMode m) { return std::string(rawValue(m)); };
    return std::visit(Overloaded{
                          [&](const phase::Idle&) { return std::string("idle"); },
                          [&](const phase::Recording& p) { return "recording " + mode(p.mode); },
                          [&](const phase::Transcribing& p) { return "transcribing " + mode(p.mode); },
                          [&](const phase::Polishing& p) { return "polishing " + mode(p.mode); },
                          [&](const phase::Done& p) { return "done: " + p.message; },
                          [&](const phase::Error& p) { return "error: " + p.message; },
                      },
                      phase);
}

namespace {

std::filesystem::path makeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nupo-shell-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

void collapseInto(std::vector<std::string>& lines, std::string line) {
    if (lines.empty() || lines.back() != line) lines.push_back(std::move(line));
}

}  // namespace

ShellTest::ShellTest() : root(makeRoot()) {
    std::filesystem::create_directories(root / "tmp");
    clipboard.attachClock(executor);
    clipboard.setString(userClipboard);

    const HudRect screen{{0, 0}, {1440, 900}};
    hudPanels.setScreens({HudScreen{screen, HudRect{{0, 0}, {1440, 875}}}});
    hudPanels.setMouseLocation({700, 400});

    accessibility.setFocus(fake::FakeFocus{FrontmostApplication{100, "gedit"}, fake::makeWindow(1, "メモ"),
                                           fake::makeTextField(2)});

    speech.supportedIdentifiers = {"ja-JP", "en-US"};
    speech.installedIdentifiers = {"ja-JP", "en-US"};
    speechSays("今日は晴れです。");
    model.setAvailability(EngineAvailability::available());

    keys.onPost = [this](const fake::PostedKey& key) {
        if (key.keyDown && key.keyCode == key_code::v)
            pastedTexts_.push_back(clipboard.string().value_or(""));
    };
}

ShellTest::~ShellTest() {
    hudObservation_.reset();
    // As the program does: the event loop has stopped running what was posted before the
    // application goes.
    executor.runUntilIdle();
    app.reset();
    executor.runUntilIdle();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void ShellTest::speechSays(const std::string& text) {
    speech.results = {{std::chrono::seconds(1), {text, true}}};
}

void ShellTest::storeSettings(const AppSettings& settings) { settings.save(defaults); }

void ShellTest::launch() {
    AppLocations locations{root / "data" / "nupo-2" / "dictionary.txt", std::nullopt, root / "tmp"};
    AppPorts ports{application, statusBar,     windows, hudPanels, microphone, speakers,  desktop,
                   secureInput, accessibility, keys,    clipboard, nullptr,    workspace, systemSettings};
    app = std::make_unique<AppDelegate>(executor, defaults, ports,
                                        AppEngines{speech, model, nullptr, enginesNotice}, locations);
    hudObservation_ = app->hudController().viewModel().observe(
        [this](const AppPhase& phase) { collapseInto(hudPhases_, describePhase(phase)); });
    app->applicationDidFinishLaunching();
    executor.runUntilIdle();
}

TriggerKey ShellTest::triggerKey() const { return app->settings().triggerKey; }

void ShellTest::pressTrigger(DictationMode mode) {
    if (mode == DictationMode::english) desktop.pressShift();
    desktop.pressTrigger(triggerKey());
    executor.runUntilIdle();
}

void ShellTest::releaseTrigger() {
    desktop.releaseTrigger(triggerKey());
    if (desktop.heldFlags() & 0x20000) desktop.releaseShift();
    executor.runUntilIdle();
    // The dictionary is read on a worker, which takes no virtual time: let it come back.
    executor.runUntil([this] { return executor.externalWork() == 0; });
    executor.runUntilIdle();
}

void ShellTest::holdTrigger(double seconds, DictationMode mode) {
    pressTrigger(mode);
    wait(seconds);
    releaseTrigger();
}

void ShellTest::wait(double seconds) { executor.advance(nupo::seconds(seconds)); }

void ShellTest::finishProcessing() {
    executor.runUntil([this] { return !app->isProcessing(); });
    wait(5.0);
}

void ShellTest::dictate(double seconds, DictationMode mode) {
    holdTrigger(seconds, mode);
    finishProcessing();
}

void ShellTest::focusElsewhere() {
    accessibility.setFocus(fake::FakeFocus{FrontmostApplication{200, "firefox"}, fake::makeWindow(3, "検索"),
                                           fake::makeTextField(4)});
}

std::vector<std::string> ShellTest::hudPhases() const { return hudPhases_; }

std::vector<std::string> ShellTest::icons() const {
    std::vector<std::string> names;
    for (const StatusImage& image : statusBar.images())
        collapseInto(names, std::string(systemSymbolName(image.symbol)));
    return names;
}

std::filesystem::path ShellTest::audioFolder() const { return AudioRecorder::audioDirectory(root / "tmp"); }

std::vector<std::filesystem::path> ShellTest::recordingsOnDisk() const {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {audioFolder(), root / "tmp"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".m4a") files.push_back(entry.path());
        }
    }
    return files;
}

}  // namespace nupo::testing
