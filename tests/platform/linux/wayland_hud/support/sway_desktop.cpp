#include "platform/linux/wayland_hud/support/sway_desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

namespace nupo::sway_test {
namespace {

using nlohmann::json;
using wayland_test::run;

std::optional<json> tree() {
    const auto result = run({"swaymsg", "-r", "-t", "get_tree"});
    if (result.exitCode != 0) return std::nullopt;
    return json::parse(result.output, nullptr, false);
}

Window windowOf(const json& node) {
    Window window;
    window.id = node.value("id", 0LL);
    if (node.contains("app_id") && node["app_id"].is_string()) window.appId = node["app_id"];
    const json& rect = node["rect"];
    window.x = rect.value("x", 0);
    window.y = rect.value("y", 0);
    window.width = rect.value("width", 0);
    window.height = rect.value("height", 0);
    return window;
}

std::optional<Window> find(const json& node, const std::function<bool(const json&)>& wanted) {
    if (node.is_object() && node.contains("app_id") && wanted(node)) return windowOf(node);
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children)) continue;
        for (const json& child : node[children]) {
            if (auto found = find(child, wanted)) return found;
        }
    }
    return std::nullopt;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

std::optional<Window> focusedWindow() {
    const auto root = tree();
    if (!root || root->is_discarded()) return std::nullopt;
    return find(*root, [](const json& node) { return node.value("focused", false); });
}

std::optional<long long> focusedWindowId() {
    const auto window = focusedWindow();
    return window ? std::optional<long long>(window->id) : std::nullopt;
}

std::string focusedAppId() {
    const auto window = focusedWindow();
    return window ? window->appId : std::string();
}

std::optional<Window> windowWithAppId(const std::string& appId) {
    const auto root = tree();
    if (!root || root->is_discarded()) return std::nullopt;
    return find(*root,
                [&](const json& node) { return node["app_id"].is_string() && node["app_id"] == appId; });
}

bool command(const std::string& text) {
    const auto result = run({"swaymsg", "-r", text});
    if (result.exitCode != 0) return false;
    const json answer = json::parse(result.output, nullptr, false);
    if (!answer.is_array()) return false;
    for (const json& reply : answer) {
        if (!reply.value("success", false)) return false;
    }
    return true;
}

std::unique_ptr<wayland_test::Client> openTerminal(const std::string& appId) {
    auto client = std::make_unique<wayland_test::Client>(
        std::vector<std::string>{"foot", "--app-id=" + appId, "sh", "-c", "sleep 600"});
    if (!waitFor([&] { return windowWithAppId(appId).has_value(); }, std::chrono::seconds(5))) return nullptr;
    return client;
}

bool waitUntilClosed(const std::string& appId) {
    return waitFor([&] { return !windowWithAppId(appId).has_value(); }, std::chrono::seconds(3));
}

QImage screenshot(const std::string& output) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("nupo-hud-shot-" + std::to_string(::getpid()) + ".png");
    std::vector<std::string> argv = {"grim"};
    if (!output.empty()) argv.insert(argv.end(), {"-o", output});
    argv.push_back(file.string());
    const auto result = run(argv);
    QImage image;
    if (result.exitCode == 0) image.load(QString::fromStdString(file.string()));
    std::filesystem::remove(file);
    return image.convertToFormat(QImage::Format_ARGB32);
}

Box changedBox(const QImage& before, const QImage& after, int tolerance) {
    Box box{after.width(), after.height(), -1, -1};
    if (before.size() != after.size()) return box;
    for (int y = 0; y < after.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            const bool differs = std::abs(qRed(a[x]) - qRed(b[x])) > tolerance ||
                                 std::abs(qGreen(a[x]) - qGreen(b[x])) > tolerance ||
                                 std::abs(qBlue(a[x]) - qBlue(b[x])) > tolerance;
            if (!differs) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

}  // namespace nupo::sway_test
