#include "e2e/support/user_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/model/engine_settings.h"
#include "core/model/file_key_value_store.h"
#include "core/model/uuid.h"
#include "platform/linux/qt/support/desktop_probe.h"

namespace nupo::e2e {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

UserHome::UserHome(const std::string& prefix)
    : root_(fs::temp_directory_path() / (prefix + Uuid::random().toString())) {
    for (const char* folder : {"home", "config", "data", "tmp", "logs", "files"})
        fs::create_directories(root_ / folder);
    environment_ = {{"HOME", (root_ / "home").string()},
                    {"XDG_CONFIG_HOME", (root_ / "config").string()},
                    {"XDG_DATA_HOME", (root_ / "data").string()},
                    {"TMPDIR", (root_ / "tmp").string()},
                    {"PATH", "/usr/bin:/bin"}};
    const char* lsan = std::getenv("LSAN_OPTIONS");
    environment_["LSAN_OPTIONS"] = (lsan && *lsan ? std::string(lsan) + ":" : std::string()) +
                                   "suppressions=" NUPO_SOURCE_DIR "/tests/lsan.supp";
}

UserHome::~UserHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path UserHome::prepareDictation() {
    desktop_probe::runCommand(
        "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
        "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>'");
    writeFile(root_ / "data" / "nupo-2" / "dictionary.txt", dictionaryText);
    const fs::path speech = root_ / "files" / "speech.wav";
    const auto spoken = desktop_probe::runCommand("espeak-ng -v ja -w '" + speech.string() +
                                                  "' 'えーと、ぬぽのテストです。'");
    return spoken.status == 0 ? speech : fs::path();
}

void UserHome::useSpeechServer(const std::string& url) {
    EngineSettings settings;
    settings.speechEngine = SpeechEngineKind::whisperServer;
    settings.speechServerUrl = url;
    const fs::path config = environment_["XDG_CONFIG_HOME"];
    FileKeyValueStore store(config / "nupo-2" / "defaults");
    settings.save(store);
}

}  // namespace nupo::e2e
