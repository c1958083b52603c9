// Runs recorded clips through the dictation path against a real whisper server and scores what
// comes out: the recording decoded as the engine decodes it, the request as the engine sends
// it (dictionary hints as the pipeline picks them), the pipeline's cleanup and dictionary
// replacement, then character error rate on the text and on its katakana readings, word error
// rate for English, dictionary terms found, and any text at all on clips without speech.
//
//   speech_eval --server URL --manifest clips.tsv --dictionary dictionary.tsv [options]
//
// The manifest has one clip a line: id, kind, language (ja|en), file, reference, terms
// (comma-separated). Kind "nonspeech" clips must come back empty. One JSON object a clip goes
// to standard output, a summary object last.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/async/manual_executor.h"
#include "core/dictionary/mecab_tokenizer.h"
#include "core/pipeline/dictation_pipeline.h"
#include "core/text/text.h"
#include "engines/whisper_server/whisper_client.h"
#include "httplib.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"

namespace {

using namespace nupo;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    if (!line.empty() && line.back() == '\t') out.emplace_back();
    return out;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

std::vector<std::vector<std::string>> readTable(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        rows.push_back(splitTabs(line));
    }
    return rows;
}

// ---- Scoring ------------------------------------------------------------------------------

// NFKC (full-width Latin and digits to ASCII), lower case, and no punctuation or spaces:
// "。" against "." or a missing comma is not a recognition error.
std::u32string normalisedScalars(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString folded = text::toUnicodeString(text);
    if (U_SUCCESS(status)) folded = nfkc->normalize(folded, status);
    std::u32string out;
    for (char32_t c : text::toScalars(text::fromUnicodeString(folded))) {
        if (u_ispunct(static_cast<UChar32>(c)) || u_isUWhiteSpace(static_cast<UChar32>(c))) continue;
        const auto category = u_charType(static_cast<UChar32>(c));
        if (category == U_MATH_SYMBOL || category == U_CURRENCY_SYMBOL || category == U_OTHER_SYMBOL)
            continue;
        out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    return out;
}

template <typename Sequence>
std::size_t editDistance(const Sequence& a, const Sequence& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

char32_t toKatakana(char32_t c) { return c >= U'ぁ' && c <= U'ゖ' ? c + 0x60 : c; }

// The text as MeCab reads it, in katakana; words without a reading (Latin, digits) as written.
std::u32string readingScalars(const JapaneseTokenizer& tokenizer, const std::string& text) {
    const std::string normalised = text::fromScalars(normalisedScalars(text));
    const std::u16string utf16 = text::toUtf16(normalised);
    std::u32string out;
    std::size_t covered = 0;
    for (const auto& token : tokenizer.tokenize(normalised)) {
        if (token.utf16Start > covered) {
            out += text::toScalars(text::fromUtf16(utf16.substr(covered, token.utf16Start - covered)));
        }
        const std::string piece = token.reading
                                      ? *token.reading
                                      : text::fromUtf16(utf16.substr(token.utf16Start, token.utf16Length));
        for (char32_t c : text::toScalars(piece)) out.push_back(toKatakana(c));
        covered = token.utf16Start + token.utf16Length;
    }
    if (covered < utf16.size()) out += text::toScalars(text::fromUtf16(utf16.substr(covered)));
    return out;
}

std::vector<std::string> words(const std::string& text) {
    // Apostrophes stay inside words ("I'm"); other punctuation separates them.
    std::vector<std::string> out;
    std::string word;
    for (char c : text::lowercased(text)) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '\'' || u >= 0x80) {
            word.push_back(c);
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// ---- The request path ---------------------------------------------------------------------

struct StepTimes {
    double decode = 0.0;
    double roundTrip = 0.0;
    double overhead = 0.0;  // the same request answered at once by a loopback server
    std::string prompt;
    std::size_t droppedSegments = 0;
    nlohmann::json segments = nlohmann::json::array();
    double seconds = 0.0;
};

// Decodes and posts the clip as the engine does, timing each step.
class MeasuredTranscriber final : public SpeechTranscribing {
public:
    MeasuredTranscriber(WhisperClient client, std::string serverUrl, std::string instantUrl, bool useHints)
        : client_(std::move(client)),
          serverUrl_(std::move(serverUrl)),
          instantUrl_(std::move(instantUrl)),
          useHints_(useHints) {}

    Task<std::string> transcribe(std::filesystem::path file, std::string locale,
                                 std::vector<std::string> hints) override {
        const std::string language = locale.substr(0, 2);
        times = {};
        auto start = Clock::now();
        const auto wav =
            GstRecordingDecoder().decodeToWav(file, CancellationToken(), client_.options().decodeLimits);
        times.decode = millisecondsSince(start);
        times.seconds = static_cast<double>(wav.size() - 44) / 32000.0;
        times.prompt = useHints_
                           ? whisper::buildPrompt(hints, language, client_.options().promptCharacterLimit)
                           : std::string();
        start = Clock::now();
        const WhisperTranscript transcript =
            client_.transcribeWav(serverUrl_, wav, language, times.prompt, CancellationToken());
        times.roundTrip = millisecondsSince(start);
        start = Clock::now();
        client_.transcribeWav(instantUrl_, wav, language, times.prompt, CancellationToken());
        times.overhead = millisecondsSince(start);
        times.droppedSegments = transcript.droppedSegments;
        std::string text;
        for (const auto& segment : transcript.segments) {
            text += segment.text;
            times.segments.push_back({{"text", segment.text},
                                      {"no_speech_prob", segment.noSpeechProbability.value_or(-1.0)},
                                      {"avg_logprob", segment.averageLogProbability.value_or(0.0)}});
        }
        co_return text;
    }

    StepTimes times;

private:
    WhisperClient client_;
    std::string serverUrl_;
    std::string instantUrl_;
    bool useHints_;
};

class NoPolisher final : public TextPolishing {
public:
    LanguageModelAvailability availability() override { return availability::Unavailable{"off"}; }
    Task<std::string> polishEnglish(std::string text, std::vector<DictionaryEntry>) override {
        co_return text;
    }
    Task<std::string> translateToEnglish(std::string text, std::vector<DictionaryEntry>) override {
        co_return text;
    }
};

// Answers every transcription at once, so that the client's own cost can be told apart.
class InstantServer {
public:
    InstantServer() {
        server_.Post("/inference", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"text":"","segments":[]})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~InstantServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

struct Options {
    std::string server;
    std::string manifest;
    std::string dictionary;
    bool hints = true;
    int repeat = 1;
    WhisperDecoding decoding;
    double noSpeechThreshold = whisper::defaultNoSpeechThreshold;
    double logProbabilityThreshold = whisper::defaultLogProbabilityThreshold;
};

[[noreturn]] void usage() {
    std::cerr << "usage: speech_eval --server URL --manifest FILE --dictionary FILE [--no-hints]\n"
                 "         [--repeat N] [--audio-ctx fit|full] [--audio-ctx-margin N] [--beam N]\n"
                 "         [--fallback|--no-fallback] [--no-timestamps] [--keep-sound-tags] "
                 "[--no-speech-threshold P]\n"
                 "         [--logprob-threshold L]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--server")
            options.server = value();
        else if (arg == "--manifest")
            options.manifest = value();
        else if (arg == "--dictionary")
            options.dictionary = value();
        else if (arg == "--no-hints")
            options.hints = false;
        else if (arg == "--repeat")
            options.repeat = std::max(1, std::stoi(value()));
        else if (arg == "--audio-ctx")
            options.decoding.fitAudioContext = value() == "fit";
        else if (arg == "--audio-ctx-margin")
            options.decoding.audioContextMargin = std::stoi(value());
        else if (arg == "--beam")
            options.decoding.beamSize = std::stoi(value());
        else if (arg == "--fallback")
            options.decoding.temperatureFallback = true;
        else if (arg == "--no-fallback")
            options.decoding.temperatureFallback = false;
        else if (arg == "--no-timestamps")
            options.decoding.noTimestamps = true;
        else if (arg == "--keep-sound-tags")
            options.decoding.suppressNonSpeech = false;
        else if (arg == "--no-speech-threshold")
            options.noSpeechThreshold = std::stod(value());
        else if (arg == "--logprob-threshold")
            options.logProbabilityThreshold = std::stod(value());
        else
            usage();
    }
    if (options.server.empty() || options.manifest.empty() || options.dictionary.empty()) usage();
    return options;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    std::vector<DictionaryEntry> entries;
    for (const auto& row : readTable(options.dictionary)) {
        if (row.empty() || row[0].empty()) continue;
        entries.push_back({row[0], row.size() > 1 && !row[1].empty() ? std::optional(row[1]) : std::nullopt});
    }

    auto tokenizer = std::make_shared<const MecabTokenizer>();
    if (!tokenizer->isAvailable()) {
        std::cerr << "speech_eval: MeCab's IPADIC dictionary is missing (mecab-ipadic-utf8)\n";
        return 1;
    }
    InstantServer instant;
    WhisperClientOptions clientOptions;
    clientOptions.decoding = options.decoding;
    clientOptions.noSpeechThreshold = options.noSpeechThreshold;
    clientOptions.logProbabilityThreshold = options.logProbabilityThreshold;
    auto transcriber = std::make_shared<MeasuredTranscriber>(WhisperClient(clientOptions), options.server,
                                                             instant.url(), options.hints);
    DictationPipeline pipeline(transcriber, std::make_shared<NoPolisher>(), tokenizer);
    ManualExecutor executor;

    struct Totals {
        std::size_t errors = 0, length = 0, readingErrors = 0, readingLength = 0, clips = 0;
        std::size_t termsFound = 0, terms = 0, invented = 0, nonspeech = 0;
        std::vector<double> total;
    };
    std::map<std::string, Totals> totals;  // by language, "nonspeech" apart

    for (const auto& row : readTable(options.manifest)) {
        if (row.size() < 5) throw std::runtime_error("manifest line with fewer than 5 fields");
        const std::string& id = row[0];
        const std::string& kind = row[1];
        const std::string& language = row[2];
        const std::string& file = row[3];
        const std::string& reference = row[4];
        const std::vector<std::string> terms =
            row.size() > 5 ? splitCommas(row[5]) : std::vector<std::string>{};

        AppSettings settings;
        settings.languagePreset = language == "en" ? LanguagePreset::english : LanguagePreset::japanese;
        for (int take = 0; take < options.repeat; ++take) {
            nlohmann::json result{{"id", id}, {"kind", kind}, {"language", language}, {"take", take}};
            const auto start = Clock::now();
            DictationOutcome outcome;
            try {
                outcome = executor.runUntilComplete(
                    pipeline.execute(file, DictationMode::normal, settings, entries));
            } catch (const std::exception& error) {
                result["error"] = error.what();
            }
            const double total = millisecondsSince(start);
            const StepTimes& t = transcriber->times;
            result["seconds"] = t.seconds;
            result["decode_ms"] = t.decode;
            result["request_ms"] = t.overhead;
            result["recognition_ms"] = std::max(0.0, t.roundTrip - t.overhead);
            result["cleanup_ms"] = std::max(0.0, total - t.decode - t.roundTrip - t.overhead);
            result["total_ms"] = total - t.overhead;  // the instant request is ours, not the user's
            result["raw"] = outcome.rawText;
            result["text"] = outcome.finalText;
            result["dropped_segments"] = t.droppedSegments;
            result["segments"] = t.segments;
            result["prompt"] = t.prompt;

            Totals& sum = totals[kind == "nonspeech" ? "nonspeech" : language];
            if (take == 0) {
                if (kind == "nonspeech") {
                    const bool invented = !normalisedScalars(outcome.finalText).empty();
                    result["invented"] = invented;
                    sum.invented += invented ? 1 : 0;
                    ++sum.nonspeech;
                } else if (language == "ja") {
                    const auto ref = normalisedScalars(reference);
                    const auto hyp = normalisedScalars(outcome.finalText);
                    const auto refReading = readingScalars(*tokenizer, reference);
                    const auto hypReading = readingScalars(*tokenizer, outcome.finalText);
                    const std::size_t errors = editDistance(ref, hyp);
                    const std::size_t readingErrors = editDistance(refReading, hypReading);
                    result["cer"] =
                        ref.empty() ? 0.0 : static_cast<double>(errors) / static_cast<double>(ref.size());
                    result["reading_cer"] = refReading.empty() ? 0.0
                                                               : static_cast<double>(readingErrors) /
                                                                     static_cast<double>(refReading.size());
                    result["reading"] = text::fromScalars(hypReading);
                    result["errors"] = errors;
                    result["length"] = ref.size();
                    result["hyp_length"] = hyp.size();
                    result["reading_errors"] = readingErrors;
                    result["reading_length"] = refReading.size();
                    sum.errors += errors;
                    sum.length += ref.size();
                    sum.readingErrors += readingErrors;
                    sum.readingLength += refReading.size();
                } else {
                    const auto ref = words(reference);
                    const auto hyp = words(outcome.finalText);
                    const std::size_t errors = editDistance(ref, hyp);
                    result["wer"] =
                        ref.empty() ? 0.0 : static_cast<double>(errors) / static_cast<double>(ref.size());
                    result["errors"] = errors;
                    result["length"] = ref.size();
                    result["hyp_length"] = hyp.size();
                    sum.errors += errors;
                    sum.length += ref.size();
                }
                nlohmann::json found = nlohmann::json::object();
                for (const auto& term : terms) {
                    const bool hit = text::containsCanonical(outcome.finalText, term);
                    found[term] = hit;
                    sum.termsFound += hit ? 1 : 0;
                    ++sum.terms;
                }
                if (!terms.empty()) result["terms"] = found;
                ++sum.clips;
            }
            sum.total.push_back(total - t.overhead);
            std::cout << result.dump() << '\n' << std::flush;
        }
    }

    nlohmann::json summary{{"summary", true}};
    for (const auto& [group, sum] : totals) {
        nlohmann::json g{{"clips", sum.clips}, {"median_total_ms", median(sum.total)}};
        if (group == "nonspeech") {
            g["invented"] = sum.invented;
            g["clips"] = sum.nonspeech;
        } else {
            g[group == "ja" ? "cer" : "wer"] =
                sum.length ? static_cast<double>(sum.errors) / static_cast<double>(sum.length) : 0.0;
            if (group == "ja") {
                g["reading_cer"] = sum.readingLength ? static_cast<double>(sum.readingErrors) /
                                                           static_cast<double>(sum.readingLength)
                                                     : 0.0;
            }
            g["terms"] = sum.terms;
            g["terms_found"] = sum.termsFound;
        }
        summary[group] = g;
    }
    std::cout << summary.dump() << '\n';
    return 0;
}
