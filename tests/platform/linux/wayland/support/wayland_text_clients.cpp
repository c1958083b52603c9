#include "platform/linux/wayland/support/wayland_text_clients.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nupo::wayland_test {

namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<FocusedWindow> focusedIn(const nlohmann::json& node) {
    if (node.value("focused", false) && node.contains("pid")) {
        FocusedWindow window;
        window.pid = node.value("pid", 0);
        if (node.contains("app_id") && node["app_id"].is_string())
            window.appId = node["app_id"].get<std::string>();
        window.xwayland = node.value("shell", "") == "xwayland";
        return window;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children)) continue;
        for (const auto& child : node[children]) {
            if (auto found = focusedIn(child)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view nameOf(TextClientKind kind) {
    switch (kind) {
        case TextClientKind::foot: return "foot";
        case TextClientKind::gtk: return "gtk";
        case TextClientKind::qt: return "qt";
        case TextClientKind::qtBare: return "qt_bare";
        case TextClientKind::xwayland: return "xwayland";
    }
    return "?";
}

std::optional<FocusedWindow> focusedWindow() {
    const Client::Finished tree = run({"swaymsg", "-r", "-t", "get_tree"}, {}, 5s);
    if (tree.exitCode != 0) return std::nullopt;
    const nlohmann::json root = nlohmann::json::parse(tree.output, nullptr, false);
    if (root.is_discarded()) return std::nullopt;
    return focusedIn(root);
}

void TextClient::start(std::vector<std::string> argv, bool password) {
    if (password) argv.emplace_back("--password");
    process_ = std::make_unique<Client>(argv, std::string{}, true);
}

TextClient::TextClient(TextClientKind kind, bool password) : kind_(kind) {
    switch (kind) {
        case TextClientKind::foot: {
            appId_ = "foot";
            char folder[] = "/tmp/nupo-foot-XXXXXX";
            if (!::mkdtemp(folder)) throw std::runtime_error("mkdtemp");
            folder_ = folder;
            // Raw input, no echo: every pasted byte reaches the file at once. The ready file
            // says the terminal is set up.
            process_ = std::make_unique<Client>(
                std::vector<std::string>{"foot", "--app-id", appId_, "sh", "-c",
                                         "stty -icanon -echo && : >\"$0/ready\" && exec cat >\"$0/text\"",
                                         folder_},
                std::string{}, true);
            break;
        }
        case TextClientKind::gtk:
            appId_ = "nupo-gtk-entry";
            start({"env", "GDK_BACKEND=wayland", "/usr/bin/python3", NUPO_WAYLAND_GTK_ENTRY, appId_},
                  password);
            break;
        case TextClientKind::qt:
        case TextClientKind::qtBare: {
            appId_ = kind == TextClientKind::qt ? "nupo-qt-field" : "nupo-qt-bare-field";
            // Seen on the accessibility bus whether or not a screen reader asked for it.
            std::vector<std::string> argv = {"env",
                                             "QT_QPA_PLATFORM=wayland",
                                             "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                             NUPO_WAYLAND_QT_FIELD,
                                             "--app-id",
                                             appId_};
            if (kind == TextClientKind::qtBare) argv.emplace_back("--bare");
            start(std::move(argv), password);
            break;
        }
        case TextClientKind::xwayland:
            // Qt's X11 platform names the window's class after the program.
            appId_ = std::filesystem::path(NUPO_WAYLAND_QT_FIELD).filename().string();
            start({"env", "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", NUPO_WAYLAND_QT_FIELD},
                  password);
            break;
    }
}

TextClient::~TextClient() {
    process_->closeInput();
    if (kind_ != TextClientKind::foot) process_->finish(2s);
    process_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool TextClient::collect(std::chrono::milliseconds wait) {
    const std::string before = text_;
    if (kind_ == TextClientKind::foot) {
        std::this_thread::sleep_for(wait);
        text_ = readFile(folder_ + "/text");
        return text_ != before;
    }
    pending_ += process_->readSome(wait);
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
        const std::string line = pending_.substr(0, end);
        if (line.rfind("text: ", 0) == 0) text_ = line.substr(6);
    }
    return text_ != before;
}

bool TextClient::waitUntilFocused(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
        const auto focused = focusedWindow();
        const bool ready = kind_ != TextClientKind::foot || std::filesystem::exists(folder_ + "/ready");
        if (ready && focused && focused->pid == pid()) {
            // Toolkits give the field the keyboard a moment after the window gets it.
            std::this_thread::sleep_for(200ms);
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string TextClient::textOnceItIs(const std::string& expected, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    collect(0ms);
    while (text_ != expected && std::chrono::steady_clock::now() < deadline) collect(20ms);
    return text_;
}

std::string TextClient::textAfter(std::chrono::milliseconds quiet) {
    auto deadline = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < deadline) {
        if (collect(20ms)) deadline = std::chrono::steady_clock::now() + quiet;
    }
    return text_;
}

}  // namespace nupo::wayland_test
