#pragma once
// Which speech and language engines the program talks to, and where: a stored record of its
// own beside the user's settings, decoded as strictly. The defaults work without any set-up
// for speech (the program starts whisper-server itself when it finds one) and leave the
// language model off until the user names a server. No credentials are ever part of it.
//
// Engines are reached over HTTP on this PC only: an address whose host is not a loopback
// address is refused unless the user turns on allowRemoteEngines.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/app_settings.h"
#include "core/model/key_value_store.h"
#include "core/model/raw_value.h"

namespace nupo {

enum class SpeechEngineKind {
    // whisper.cpp's whisper-server, started and stopped by the program on 127.0.0.1.
    managedWhisper,
    // A whisper-server the user runs, at speechServerUrl (POST /inference).
    whisperServer,
    // An OpenAI-style transcription server at speechServerUrl (/v1/audio/transcriptions).
    openAiTranscription,
};

// "managedWhisper", "whisperServer", "openAiTranscription".
std::string_view rawValue(SpeechEngineKind kind) noexcept;
// Label for the engine picker.
std::string_view displayName(SpeechEngineKind kind) noexcept;

template <>
std::optional<SpeechEngineKind> fromRawValue<SpeechEngineKind>(std::string_view raw) noexcept;
template <>
std::span<const SpeechEngineKind> allCases<SpeechEngineKind>() noexcept;

struct EngineSettingsLoadReport;

struct EngineSettings {
    static constexpr std::string_view storageKey = "dev.nupo2.app.engines";

    SpeechEngineKind speechEngine = SpeechEngineKind::managedWhisper;
    // The user's own speech server (whisperServer, openAiTranscription); unused when managed.
    std::string speechServerUrl;
    // The whisper-server program to start; empty: looked up on PATH.
    std::string whisperServerPath;
    // The speech model's catalogue name; empty: the recommended one.
    std::string speechModel;
    // The chat server (llama-server, Ollama's /v1, LM Studio); empty: no language model.
    std::string languageModelUrl;
    // The model asked for; empty: the one the server lists first.
    std::string languageModel;
    // Lets the engine addresses name another machine; audio and text then leave this PC.
    bool allowRemoteEngines = false;

    bool operator==(const EngineSettings&) const = default;

    // Whether a language-model server has been named at all (blank counts as none).
    bool hasLanguageModel() const;

    // Never fails: the stored record, or the defaults.
    static EngineSettings load(KeyValueStore& store);
    // The same, and whether a stored record had to be put aside: one that exists but cannot
    // be read or decoded is moved to "<key>.unreadable-<UTC time>" before anything can
    // replace it, so the next save never destroys it.
    static EngineSettingsLoadReport loadReporting(
        KeyValueStore& store, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // Stores the encoded record. A stored record that cannot be read or used is moved aside
    // first, and when even that fails nothing is written. Failures are swallowed (the next
    // save tries again).
    void save(KeyValueStore& store) const;

    // Keyed form. Missing keys and nulls take defaults; a value of the wrong type or an
    // unknown engine kind makes the whole record unreadable (nullopt); other keys are ignored.
    static std::optional<EngineSettings> fromJson(const nlohmann::json& document);
    // The stored bytes: UTF-8 JSON, also rejected when not valid UTF-8 or not an object.
    static std::optional<EngineSettings> decode(std::string_view bytes);
    // All seven keys.
    nlohmann::json toJson() const;
    std::string encode() const;
};

struct EngineSettingsLoadReport {
    EngineSettings settings;
    std::optional<SettingsLoadReport::Problem> problem;

    // One sentence for the user about the problem; empty without one.
    std::string notice() const;
};

// ---- Engine addresses ---------------------------------------------------------------------

enum class EngineUrlProblem {
    empty,
    // Not an address of the form scheme://host[:port][/path].
    malformed,
    // Neither http nor https.
    unsupportedScheme,
    // A user name or password in the address: none are kept.
    credentials,
    // The host is not this PC, and engines on another machine are not allowed.
    notThisComputer,
};

struct EngineUrlCheck {
    std::optional<EngineUrlProblem> problem;  // nullopt: the address may be used
    // The host as read from the address: lowercase, IPv6 without its brackets; empty when the
    // address could not be read that far.
    std::string host;
    bool isLoopback = false;

    bool ok() const noexcept { return !problem.has_value(); }
    // A short phrase for the user (no closing 。), empty when ok.
    std::string message() const;
    bool operator==(const EngineUrlCheck&) const = default;
};

// Pure. Only http(s)://host[:port][/path] is read: no user name or password, query or
// fragment, spaces or non-ASCII. The host is this PC when it is "localhost" (any letter
// case), an IPv4 address of 127.0.0.0/8 in the usual dotted form, or ::1 (also written in
// full, or as an IPv4-mapped 127 address). Other spellings that some resolvers read as
// loopback ("localhost.", 0x7f000001, 2130706433, 127.1) are not this PC here: an address we
// accept must mean the same thing to everyone who reads it.
EngineUrlCheck checkEngineUrl(std::string_view url, bool allowRemoteEngines);
// `host` as checkEngineUrl gives it (IPv6 without brackets).
bool isLoopbackHost(std::string_view host);

// The label of the setting, and what the permissions tab says while it is on.
inline constexpr std::string_view allowRemoteEnginesLabel = "別の PC のエンジンを許可";
inline constexpr std::string_view remoteEnginesWarning =
    "別の PC のエンジンを許可しています。音声と文字がこの PC の外に送られます。"
    "信頼できるネットワーク上のサーバーだけを指定してください。";

}  // namespace nupo
