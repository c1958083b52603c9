#include "core/model/engine_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "core/model/stored_document.h"
#include "core/text/text.h"

namespace nupo {

// ---- SpeechEngineKind ---------------------------------------------------------------------

namespace {
constexpr std::array<SpeechEngineKind, 3> kKinds{
    SpeechEngineKind::managedWhisper, SpeechEngineKind::whisperServer, SpeechEngineKind::openAiTranscription};
}

std::string_view rawValue(SpeechEngineKind kind) noexcept {
    switch (kind) {
        case SpeechEngineKind::managedWhisper: return "managedWhisper";
        case SpeechEngineKind::whisperServer: return "whisperServer";
        case SpeechEngineKind::openAiTranscription: return "openAiTranscription";
    }
    return "managedWhisper";
}

std::string_view displayName(SpeechEngineKind kind) noexcept {
    switch (kind) {
        case SpeechEngineKind::managedWhisper: return "whisper.cpp（このアプリが起動、おすすめ）";
        case SpeechEngineKind::whisperServer: return "起動済みの whisper-server";
        case SpeechEngineKind::openAiTranscription: return "OpenAI 互換の文字起こしサーバー";
    }
    return "";
}

template <>
std::optional<SpeechEngineKind> fromRawValue<SpeechEngineKind>(std::string_view raw) noexcept {
    for (SpeechEngineKind kind : kKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

template <>
std::span<const SpeechEngineKind> allCases<SpeechEngineKind>() noexcept {
    return kKinds;
}

// ---- The record ---------------------------------------------------------------------------

namespace {

using Json = nlohmann::json;

using stored_document::readBool;
using stored_document::readString;

}  // namespace

bool EngineSettings::hasLanguageModel() const { return !text::trimView(languageModelUrl).empty(); }

std::optional<EngineSettings> EngineSettings::fromJson(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    EngineSettings settings;
    const bool ok = stored_document::readEnum(document, "speechEngine", settings.speechEngine) &&
                    readString(document, "speechServerUrl", settings.speechServerUrl) &&
                    readString(document, "whisperServerPath", settings.whisperServerPath) &&
                    readString(document, "speechModel", settings.speechModel) &&
                    readString(document, "languageModelUrl", settings.languageModelUrl) &&
                    readString(document, "languageModel", settings.languageModel) &&
                    readBool(document, "allowRemoteEngines", settings.allowRemoteEngines);
    if (!ok) return std::nullopt;
    return settings;
}

std::optional<EngineSettings> EngineSettings::decode(std::string_view bytes) {
    if (!text::isValidUtf8(bytes)) return std::nullopt;
    Json document = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    return fromJson(document);
}

Json EngineSettings::toJson() const {
    return Json{
        {"speechEngine", std::string(rawValue(speechEngine))},
        {"speechServerUrl", speechServerUrl},
        {"whisperServerPath", whisperServerPath},
        {"speechModel", speechModel},
        {"languageModelUrl", languageModelUrl},
        {"languageModel", languageModel},
        {"allowRemoteEngines", allowRemoteEngines},
    };
}

std::string EngineSettings::encode() const {
    // Text typed by the user may not be UTF-8; such bytes are replaced rather than failing.
    return toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
}

EngineSettings EngineSettings::load(KeyValueStore& store) { return loadReporting(store).settings; }

EngineSettingsLoadReport EngineSettings::loadReporting(KeyValueStore& store,
                                                       std::chrono::system_clock::time_point now) {
    EngineSettingsLoadReport report;
    std::optional<std::string> failure;
    std::optional<std::string> bytes;
    try {
        bytes = store.data(storageKey);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (bytes) {
        if (auto settings = decode(*bytes)) {
            report.settings = std::move(*settings);
            return report;
        }
        failure = "the stored document is not a valid engine settings document";
    }
    if (failure) {
        // Left where it is when it cannot be moved; nothing is written over it then.
        report.problem =
            SettingsLoadReport::Problem{*failure, stored_document::moveAside(store, storageKey, now)};
    }
    return report;
}

void EngineSettings::save(KeyValueStore& store) const {
    try {
        // What is stored and cannot be used (launch could not put it aside) is moved aside
        // now, or else left alone: a save never destroys the user's record.
        const std::optional<std::string> current = store.data(storageKey);
        if (current && !decode(*current) &&
            !stored_document::moveAside(store, storageKey, std::chrono::system_clock::now())) {
            return;
        }
        store.setData(storageKey, encode());
    } catch (const std::exception&) {
        // Saving reports nothing; the record stays in memory and the next save tries again.
    }
}

std::string EngineSettingsLoadReport::notice() const {
    if (!problem) return {};
    if (problem->keptUnder) {
        return "エンジンの設定を読み込めなかったため、既定のエンジン設定で起動しました（元の設定は「" +
               *problem->keptUnder + "」として残してあります）。";
    }
    return "エンジンの設定を読み込めなかったため、既定のエンジン設定で起動しました（元の設定ファイルはそのま"
           "ま残してあります）。";
}

// ---- Engine addresses ---------------------------------------------------------------------

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toLower(c);
    return out;
}

// RFC 3986 path characters (pchar and "/"), percent escapes included.
bool isValidPath(std::string_view path) {
    if (path.empty()) return true;
    if (path.front() != '/') return false;
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            if (i + 2 >= path.size() || !isHexDigit(path[i + 1]) || !isHexDigit(path[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isAsciiAlpha(c) || isAsciiDigit(c) || allowed.find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

// A registered name or an IPv4 address as written: letters, digits, dots and hyphens.
bool isValidNameHost(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '.' && c != '-') return false;
    }
    return true;
}

// Four decimal parts of 0 to 255 without leading zeros; the first part, or nullopt when
// `host` is not written that way.
std::optional<int> dottedQuadFirstOctet(std::string_view host) {
    int parts = 0;
    int first = -1;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3) return std::nullopt;
        if (part.size() > 1 && part.front() == '0') return std::nullopt;
        int value = 0;
        for (char c : part) {
            if (!isAsciiDigit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        if (parts == 0) first = value;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return first;
}

std::optional<in6_addr> parseIpv6(std::string_view host) {
    if (host.empty() || host.size() > 45) return std::nullopt;
    const std::string text(host);
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
    return address;
}

bool isLoopbackIpv6(const in6_addr& address) {
    if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
    return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    if (host.find(':') != std::string_view::npos) {
        const auto address = parseIpv6(host);
        return address && isLoopbackIpv6(*address);
    }
    if (lowercase(host) == "localhost") return true;
    return dottedQuadFirstOctet(host) == 127;
}

EngineUrlCheck checkEngineUrl(std::string_view url, bool allowRemoteEngines) {
    EngineUrlCheck check;
    const auto fail = [&check](EngineUrlProblem problem) {
        check.problem = problem;
        return check;
    };
    if (url.empty()) return fail(EngineUrlProblem::empty);
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return fail(EngineUrlProblem::malformed);
    }

    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0 || !isAsciiAlpha(url.front())) {
        return fail(EngineUrlProblem::malformed);
    }
    for (char c : url.substr(0, schemeEnd)) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return fail(EngineUrlProblem::malformed);
        }
    }
    const std::string scheme = lowercase(url.substr(0, schemeEnd));

    const std::string_view rest = url.substr(schemeEnd + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) return fail(EngineUrlProblem::credentials);

    std::string_view host;
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail(EngineUrlProblem::malformed);
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail(EngineUrlProblem::malformed);
            hasPort = true;
            portText = after.substr(1);
        }
        if (!parseIpv6(host)) return fail(EngineUrlProblem::malformed);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        if (!isValidNameHost(host)) return fail(EngineUrlProblem::malformed);
    }
    if (hasPort) {
        if (portText.empty() || portText.size() > 5) return fail(EngineUrlProblem::malformed);
        long port = 0;
        for (char c : portText) {
            if (!isAsciiDigit(c)) return fail(EngineUrlProblem::malformed);
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return fail(EngineUrlProblem::malformed);
    }
    if (!isValidPath(path)) return fail(EngineUrlProblem::malformed);

    check.host = lowercase(host);
    check.isLoopback = isLoopbackHost(check.host);
    if (scheme != "http" && scheme != "https") return fail(EngineUrlProblem::unsupportedScheme);
    if (!check.isLoopback && !allowRemoteEngines) return fail(EngineUrlProblem::notThisComputer);
    return check;
}

std::string EngineUrlCheck::message() const {
    if (!problem) return {};
    switch (*problem) {
        case EngineUrlProblem::empty: return "URL が入力されていません";
        case EngineUrlProblem::malformed: return "URL の形式が正しくありません";
        case EngineUrlProblem::unsupportedScheme: return "URL は http:// か https:// で始めてください";
        case EngineUrlProblem::credentials: return "URL に利用者名やパスワードは入れられません";
        case EngineUrlProblem::notThisComputer:
            return "「" + host + "」はこの PC ではなく、別の PC のエンジンは許可されていません";
    }
    return {};
}

}  // namespace nupo
