#include "platform/linux/sway/sway_messages.h"

#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

namespace nupo::sway {

namespace {

using nlohmann::json;

void appendWord(std::string& out, std::uint32_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

std::uint32_t readWord(const char* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::string stringField(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json* childList(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_array() ? &*it : nullptr;
}

bool hasChildren(const json& node) {
    for (const char* key : {"nodes", "floating_nodes"}) {
        if (const json* list = childList(node, key); list && !list->empty()) return true;
    }
    return false;
}

std::optional<SwayWindow> windowOf(const json& node) {
    if (!node.is_object()) return std::nullopt;
    SwayWindow window;
    if (const auto id = node.find("id"); id != node.end() && id->is_number_integer()) {
        window.id = id->get<std::int64_t>();
    }
    if (const auto pid = node.find("pid"); pid != node.end() && pid->is_number_integer()) {
        const auto value = pid->get<std::int64_t>();
        if (value > 0 && value <= std::numeric_limits<std::int32_t>::max()) {
            window.pid = static_cast<std::int32_t>(value);
        }
    }
    window.shell = stringField(node, "shell");
    window.title = stringField(node, "name");
    window.appId = stringField(node, "app_id");
    if (const auto x = node.find("window"); x != node.end() && x->is_number_unsigned()) {
        window.x11Window = x->get<std::uint64_t>();
    }
    if (const auto properties = node.find("window_properties");
        window.appId.empty() && properties != node.end() && properties->is_object()) {
        const std::string instance = stringField(*properties, "instance");
        const std::string windowClass = stringField(*properties, "class");
        window.appId =
            instance.empty() || windowClass.empty() ? instance + windowClass : instance + " " + windowClass;
    }
    // Split containers and workspaces have neither; they are not windows.
    if (window.pid == 0 && window.appId.empty() && window.shell.empty()) return std::nullopt;
    return window;
}

const json* findFocused(const json& node, int depth) {
    if (!node.is_object() || depth > 256) return nullptr;
    if (const auto focused = node.find("focused");
        focused != node.end() && focused->is_boolean() && focused->get<bool>()) {
        return &node;
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        const json* list = childList(node, key);
        if (!list) continue;
        for (const json& child : *list) {
            if (const json* found = findFocused(child, depth + 1)) return found;
        }
    }
    return nullptr;
}

// The child of `node` it focused last, by the order of its "focus" list.
const json* lastFocusedChild(const json& node) {
    const json* order = childList(node, "focus");
    if (!order) return nullptr;
    for (const json& id : *order) {
        if (!id.is_number_integer()) continue;
        for (const char* key : {"nodes", "floating_nodes"}) {
            const json* list = childList(node, key);
            if (!list) continue;
            for (const json& child : *list) {
                const auto childId = child.find("id");
                if (child.is_object() && childId != child.end() && *childId == id) return &child;
            }
        }
    }
    return nullptr;
}

}  // namespace

std::string encodeMessage(std::uint32_t type, std::string_view payload) {
    std::string out;
    out.reserve(headerSize + payload.size());
    out.append(ipcMagic);
    appendWord(out, static_cast<std::uint32_t>(payload.size()));
    appendWord(out, type);
    out.append(payload);
    return out;
}

void FrameReader::feed(std::span<const std::byte> bytes) {
    feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void FrameReader::feed(std::string_view bytes) {
    if (broken_) return;
    // What has been handed out goes before the buffer grows again.
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<IpcMessage> FrameReader::next() {
    if (broken_) return std::nullopt;
    const std::size_t available = buffer_.size() - consumed_;
    if (available < headerSize) return std::nullopt;
    const char* header = buffer_.data() + consumed_;
    if (std::string_view(header, ipcMagic.size()) != ipcMagic) {
        broken_ = true;
        return std::nullopt;
    }
    const std::uint32_t length = readWord(header + ipcMagic.size());
    const std::uint32_t type = readWord(header + ipcMagic.size() + 4);
    if (length > maxPayload_) {
        broken_ = true;
        return std::nullopt;
    }
    if (available - headerSize < length) return std::nullopt;
    IpcMessage message{type, std::string(header + headerSize, length)};
    consumed_ += headerSize + length;
    return message;
}

std::optional<SwayWindow> focusedWindowOfTree(std::string_view treeJson) {
    const json tree = json::parse(treeJson, nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
    const json* node = findFocused(tree, 0);
    // Down the focus order to a window, from a focused split container or workspace.
    for (int depth = 0; node && hasChildren(*node) && depth < 256; ++depth) node = lastFocusedChild(*node);
    if (!node) return std::nullopt;
    return windowOf(*node);
}

std::optional<WindowEvent> parseWindowEvent(std::string_view eventJson) {
    const json event = json::parse(eventJson, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return std::nullopt;
    const auto change = event.find("change");
    const auto container = event.find("container");
    if (change == event.end() || !change->is_string() || container == event.end()) return std::nullopt;
    auto window = windowOf(*container);
    if (!window) return std::nullopt;
    return WindowEvent{change->get<std::string>(), std::move(*window)};
}

bool replySucceeded(std::string_view replyJson) {
    const json reply = json::parse(replyJson, nullptr, false);
    const auto succeeded = [](const json& result) {
        if (!result.is_object()) return false;
        const auto success = result.find("success");
        return success != result.end() && success->is_boolean() && success->get<bool>();
    };
    if (reply.is_array()) {
        if (reply.empty()) return false;
        for (const json& result : reply) {
            if (!succeeded(result)) return false;
        }
        return true;
    }
    return succeeded(reply);
}

}  // namespace nupo::sway
