#include "app/settings/engine_settings_model.h"

#include <algorithm>
#include <utility>

#include "core/async/cancellation.h"
#include "core/text/text.h"

namespace nupo {

namespace {

// The address as the engines read it: surrounding spaces are a slip of the keyboard.
std::string urlMessage(std::string_view url, bool allowRemoteEngines) {
    const std::string_view trimmed = text::trimView(url);
    return checkEngineUrl(trimmed, allowRemoteEngines).message();
}

// "127.0.0.1:8080" of "http://127.0.0.1:8080", for the list of ports that were tried.
std::string hostAndPort(std::string_view url) {
    const std::size_t start = url.find("://");
    std::string_view rest = start == std::string_view::npos ? url : url.substr(start + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace

struct EngineSettingsModel::ObserverList {
    std::uint64_t lastId = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> entries;

    bool contains(std::uint64_t id) const {
        return std::any_of(entries.begin(), entries.end(),
                           [id](const auto& entry) { return entry.first == id; });
    }
};

EngineSettingsModel::EngineSettingsModel(EngineSettingsServices services, EngineSettings settings,
                                         std::function<void(const EngineSettings&)> onChanged)
    : services_(services),
      onChanged_(std::move(onChanged)),
      settings_(std::move(settings)),
      observers_(std::make_shared<ObserverList>()),
      liveness_(this) {}

EngineSettingsModel::~EngineSettingsModel() {
    liveness_.end();
    if (detection_) detection_->cancel();
}

Registration EngineSettingsModel::observe(Observer observer) {
    const std::uint64_t id = ++observers_->lastId;
    observers_->entries.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    return Registration([list = std::weak_ptr<ObserverList>(observers_), id] {
        if (auto observers = list.lock()) {
            std::erase_if(observers->entries, [id](const auto& entry) { return entry.first == id; });
        }
    });
}

void EngineSettingsModel::notify(Field field) {
    const std::shared_ptr<ObserverList> list = observers_;
    const auto snapshot = list->entries;
    for (const auto& [id, observer] : snapshot) {
        if (list->contains(id)) (*observer)(field);
    }
}

void EngineSettingsModel::setSettings(const EngineSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    notify(Field::settings);
}

void EngineSettingsModel::applyChange() {
    settings_.save(services_.settingsStore);
    if (onChanged_) onChanged_(settings_);
}

std::string EngineSettingsModel::languageModelUrlMessage() const {
    if (!settings_.hasLanguageModel()) return {};
    return urlMessage(settings_.languageModelUrl, settings_.allowRemoteEngines);
}

std::string EngineSettingsModel::speechServerUrlMessage() const {
    if (settings_.speechEngine == SpeechEngineKind::managedWhisper) return {};
    return urlMessage(settings_.speechServerUrl, settings_.allowRemoteEngines);
}

std::string_view EngineSettingsModel::remoteEnginesMessage() const noexcept {
    return settings_.allowRemoteEngines ? remoteEnginesWarning : std::string_view();
}

// ---- Detection ------------------------------------------------------------------------------

void EngineSettingsModel::detectLanguageModelServers() {
    if (isDetecting_) return;
    isDetecting_ = true;
    notify(Field::isDetecting);
    detectionMessage_ = "検出中…";
    notify(Field::detectionMessage);
    detection_ = spawn(services_.mainExecutor, detectTask(liveness_.ref(), services_.discovery));
}

Task<void> EngineSettingsModel::detectTask(LiveRef<EngineSettingsModel> liveness,
                                           LanguageModelDiscovery& discovery) {
    if (!liveness.get()) co_return;
    std::vector<LanguageModelServer> servers;
    try {
        servers = co_await discovery.discover();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // Never expected: shown as nothing found.
    }
    EngineSettingsModel* alive = liveness.get();
    if (!alive) co_return;
    alive->finishDetection(std::move(servers));
}

void EngineSettingsModel::finishDetection(std::vector<LanguageModelServer> servers) {
    isDetecting_ = false;
    detectedServers_ = std::move(servers);
    if (detectedServers_.empty()) {
        std::string tried;
        for (const std::string& address : services_.discovery.usualAddresses()) {
            tried += (tried.empty() ? "" : "、") + hostAndPort(address);
        }
        detectionMessage_ =
            "この PC で動いている言語モデルのサーバーは見つかりませんでした（" + tried + " を確認しました）";
    } else {
        detectionMessage_ =
            "言語モデルのサーバーが " + std::to_string(detectedServers_.size()) + " 件見つかりました";
    }
    notify(Field::isDetecting);
    notify(Field::detectedServers);
    notify(Field::detectionMessage);
}

void EngineSettingsModel::useDetectedServer(std::size_t index, std::string model) {
    if (index >= detectedServers_.size()) return;
    EngineSettings changed = settings_;
    changed.languageModelUrl = detectedServers_[index].url;
    changed.languageModel = std::move(model);
    setSettings(changed);
    applyChange();
}

}  // namespace nupo
