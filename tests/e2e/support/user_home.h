#pragma once
// The private home of one run of the real program, as the desktop tests give it to a person:
// folders of its own (removed afterwards), the environment it starts with, the dictionary and
// the spoken sentence of the dictation every test tells, and the speech engine it is set to.

#include <filesystem>
#include <map>
#include <string>

namespace nupo::e2e {

// What the whisper stand-in hears, and what must arrive: the filler and its comma go, and the
// dictionary's alias becomes its term.
inline constexpr const char* spokenTranscript = "えーと、ぬぽのテストです";
inline constexpr const char* dictatedText = "nupo 2のテストです";
inline constexpr const char* dictionaryText = "ぬぽ => nupo 2\n";

void writeFile(const std::filesystem::path& file, const std::string& bytes);
std::string readFile(const std::filesystem::path& file);

class UserHome {
public:
    // Under the temporary folder, named `prefix` and a fresh id.
    explicit UserHome(const std::string& prefix);
    ~UserHome();
    UserHome(const UserHome&) = delete;
    UserHome& operator=(const UserHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // HOME, the XDG folders and TMPDIR inside the root; a PATH on which no whisper-server of the
    // machine's own is found; the sanitizer build's leak suppressions.
    std::map<std::string, std::string>& environment() { return environment_; }

    // The dictionary written, accessibility switched on (as on a desktop where the user said
    // yes), and the sentence spoken by espeak-ng into a WAV file, whose path is returned (empty
    // when espeak-ng failed).
    std::filesystem::path prepareDictation();
    // The engine settings point at a whisper-server at `url`.
    void useSpeechServer(const std::string& url);

private:
    std::filesystem::path root_;
    std::map<std::string, std::string> environment_;
};

}  // namespace nupo::e2e
