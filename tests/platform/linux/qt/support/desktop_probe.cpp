#include "platform/linux/qt/support/desktop_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

extern char** environ;

namespace nupo::desktop_probe {

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), read);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<XWindow> windowTree() {
    // 0x600006 "nupo 2": ("nupo2" "nupo2")  22x22+0+0  +1257+1
    static const std::regex line(
        R"re(^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::vector<XWindow> windows;
    std::istringstream in(runCommand("xwininfo -root -tree").out);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch match;
        if (!std::regex_search(text, match, line)) continue;
        XWindow window;
        window.depth = static_cast<int>(match[1].length());
        window.id = match[2];
        window.name = match[3];
        window.instance = match[4];
        window.className = match[5];
        window.width = std::stoi(match[6]);
        window.height = std::stoi(match[7]);
        window.x = std::stoi(match[8]);
        window.y = std::stoi(match[9]);
        windows.push_back(window);
    }
    return windows;
}

std::vector<XWindow> windowsInside(const std::vector<XWindow>& tree, const std::string& parentClass,
                                   const std::string& parentName) {
    std::vector<XWindow> inside;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].className != parentClass || tree[i].name != parentName) continue;
        for (std::size_t j = i + 1; j < tree.size() && tree[j].depth > tree[i].depth; ++j)
            inside.push_back(tree[j]);
        break;
    }
    return inside;
}

bool isViewable(const std::string& windowId) {
    return runCommand("xwininfo -id " + windowId).out.find("Map State: IsViewable") != std::string::npos;
}

std::string property(const std::string& windowId, const std::string& name) {
    const std::string target = windowId.empty() ? "-root" : "-id " + windowId;
    const std::string out = runCommand("xprop " + target + " " + name).out;
    const auto equals = out.find(" = ");
    if (equals == std::string::npos) {
        const auto colon = out.find(": ");
        return colon == std::string::npos ? std::string() : out.substr(colon + 2, out.find('\n') - colon - 2);
    }
    return out.substr(equals + 3, out.find('\n') - equals - 3);
}

std::string activeWindow() {
    const std::string value = property("", "_NET_ACTIVE_WINDOW");
    const auto hash = value.find("# ");
    return hash == std::string::npos ? value : value.substr(hash + 2);
}

bool isHud(const XWindow& window) {
    return window.name == "nupo 2" && window.width >= 380 && window.width <= 640 && window.height >= 66 &&
           window.height <= 200;
}

bool screenshot(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    return runCommand("import -window root '" + file.string() + "'").status == 0 &&
           std::filesystem::exists(file);
}

std::map<std::string, std::string> programEnvironment(const std::filesystem::path& root,
                                                      const std::vector<std::string>& more) {
    for (const char* folder : {"home", "config", "data", "tmp"})
        std::filesystem::create_directories(root / folder);
    for (const std::string& folder : more) std::filesystem::create_directories(root / folder);
    std::map<std::string, std::string> environment = {{"HOME", (root / "home").string()},
                                                      {"XDG_CONFIG_HOME", (root / "config").string()},
                                                      {"XDG_DATA_HOME", (root / "data").string()},
                                                      {"TMPDIR", (root / "tmp").string()}};
    const char* lsan = std::getenv("LSAN_OPTIONS");
    environment["LSAN_OPTIONS"] = (lsan && *lsan ? std::string(lsan) + ":" : std::string()) +
                                  "suppressions=" NUPO_SOURCE_DIR "/tests/lsan.supp";
    return environment;
}

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& outputFolder) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (!environment.count(name)) env.push_back(text);
    }
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> envPointers;
    for (auto& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    static int serial = 0;
    ++serial;
    err_ = outputFolder / ("stderr-" + std::to_string(serial));
    const std::filesystem::path out = outputFolder / ("stdout-" + std::to_string(serial));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

bool Process::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    waitFor([&] { return !running(); }, limit);
    return status_;
}

void Process::signal(int signal) {
    if (running()) ::kill(pid_, signal);
}

std::string Process::standardError() const {
    std::ifstream in(err_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace nupo::desktop_probe
