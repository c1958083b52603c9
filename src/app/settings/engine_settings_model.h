#pragma once
// The state and actions behind the engine controls of the permissions tab: the speech engine
// and its server or program, the speech model, the language model's server and model, "別の
// PC のエンジンを許可" with its warning, and "検出", which looks for chat servers at their
// usual addresses on this PC and offers what it found.
//
// A main-thread object without any widget, like SettingsModel beside it: the window reads
// the fields, writes the working copy through setSettings() and calls applyChange(), and
// learns of changes through observe(). What the user types is kept even when it cannot be
// used; the message fields say why. Nothing is thrown to the window.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/language_model.h"
#include "app/ports/registration.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/async/spawn.h"
#include "core/async/task.h"
#include "core/model/engine_settings.h"
#include "core/model/key_value_store.h"

namespace nupo {

enum class EngineSettingsField : std::uint8_t { settings, isDetecting, detectedServers, detectionMessage };

struct EngineSettingsServices {
    Executor& mainExecutor;
    KeyValueStore& settingsStore;  // where EngineSettings are saved
    LanguageModelDiscovery& discovery;
};

class EngineSettingsModel {
public:
    using Field = EngineSettingsField;
    using Observer = std::function<void(EngineSettingsField)>;

    // `onChanged` gets every applied record (the program rebuilds its engines from it).
    EngineSettingsModel(EngineSettingsServices services, EngineSettings settings,
                        std::function<void(const EngineSettings&)> onChanged);
    EngineSettingsModel(const EngineSettingsModel&) = delete;
    EngineSettingsModel& operator=(const EngineSettingsModel&) = delete;
    ~EngineSettingsModel();

    // Called on the main thread after each change of a field; keep the registration.
    Registration observe(Observer observer);

    // The working copy the controls edit.
    const EngineSettings& settings() const noexcept { return settings_; }
    void setSettings(const EngineSettings& settings);
    // Saves the working copy and hands it to onChanged, usable or not.
    void applyChange();

    // What is wrong with the language model's address ("" when it is fine or left blank,
    // which turns the language model off).
    std::string languageModelUrlMessage() const;
    // What is wrong with the speech server's address; "" when it is fine, or when the
    // program starts its own server and needs none.
    std::string speechServerUrlMessage() const;
    // The warning shown while engines on another machine are allowed; "" otherwise.
    std::string_view remoteEnginesMessage() const noexcept;

    // "検出": asks the discovery once (a second press while it runs does nothing).
    void detectLanguageModelServers();
    bool isDetecting() const noexcept { return isDetecting_; }
    const std::vector<LanguageModelServer>& detectedServers() const noexcept { return detectedServers_; }
    // "検出中…", what was found, or that nothing was; "" before the first search.
    const std::string& detectionMessage() const noexcept { return detectionMessage_; }
    // Takes the address of the index-th server found, with `model` (empty: the server's
    // first), and applies the change. An index out of range does nothing.
    void useDetectedServer(std::size_t index, std::string model = {});

private:
    struct ObserverList;

    static Task<void> detectTask(LiveRef<EngineSettingsModel> liveness, LanguageModelDiscovery& discovery);
    void finishDetection(std::vector<LanguageModelServer> servers);
    void notify(Field field);

    EngineSettingsServices services_;
    std::function<void(const EngineSettings&)> onChanged_;
    EngineSettings settings_;
    bool isDetecting_ = false;
    std::vector<LanguageModelServer> detectedServers_;
    std::string detectionMessage_;
    std::shared_ptr<ObserverList> observers_;
    std::optional<TaskHandle<void>> detection_;
    Liveness<EngineSettingsModel> liveness_;
};

}  // namespace nupo
