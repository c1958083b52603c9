#include "platform/linux/sway/sway_messages.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/sway/support/fake_sway.h"

namespace nupo::sway {
namespace {

using testing::recordedReply;

TEST(SwayFraming, HeaderIsMagicLengthAndTypeInNativeOrder) {
    const std::string bytes = encodeMessage(message_type::subscribe, R"(["window"])");
    ASSERT_EQ(bytes.size(), headerSize + 10);
    EXPECT_EQ(bytes.substr(0, 6), "i3-ipc");
    std::uint32_t length = 0, type = 0;
    std::memcpy(&length, bytes.data() + 6, 4);
    std::memcpy(&type, bytes.data() + 10, 4);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(bytes.substr(headerSize), R"(["window"])");
}

TEST(SwayFraming, ReassemblesMessagesFromAnySplit) {
    const std::vector<IpcMessage> sent = {
        {message_type::subscribe, R"({"success": true})"},
        {message_type::windowEvent, R"({"change": "focus"})"},
        {message_type::getTree, ""},
    };
    std::string stream;
    for (const auto& message : sent) stream += encodeMessage(message.type, message.payload);
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{14}, stream.size()}) {
        FrameReader reader;
        std::vector<IpcMessage> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.feed(std::string_view(stream).substr(at, piece));
            while (auto message = reader.next()) got.push_back(*message);
        }
        EXPECT_EQ(got, sent) << "pieces of " << piece;
        EXPECT_FALSE(reader.broken());
    }
}

TEST(SwayFraming, BadMagicOrHugeLengthBreaksTheStreamForGood) {
    FrameReader wrongMagic;
    wrongMagic.feed(std::string("i3-ipx") + std::string(8, '\0'));
    EXPECT_FALSE(wrongMagic.next());
    EXPECT_TRUE(wrongMagic.broken());
    wrongMagic.feed(encodeMessage(message_type::getTree, "{}"));
    EXPECT_FALSE(wrongMagic.next());

    FrameReader small(16);
    small.feed(encodeMessage(message_type::getTree, std::string(17, 'x')));
    EXPECT_FALSE(small.next());
    EXPECT_TRUE(small.broken());
}

struct TreeCase {
    const char* name;
    std::string reply;
    std::optional<SwayWindow> expected;
};

class FocusedWindowOfTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(FocusedWindowOfTree, FindsTheWindowWithTheKeyboard) {
    EXPECT_EQ(focusedWindowOfTree(GetParam().reply), GetParam().expected);
}

// A workspace in sway's shape holding `nodes`, focused itself or not.
std::string workspaceTree(const std::string& workspace) {
    return R"({"id": 1, "type": "root", "focused": false, "nodes": [{"id": 3, "type": "output", "focused": false,
              "focus": [4], "nodes": [)" +
           workspace + R"(]}], "focus": [3]})";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FocusedWindowOfTree,
    ::testing::Values(
        // Recorded from sway 1.7: foot and a GTK dialog side by side, the dialog focused.
        TreeCase{"recorded_gtk_focused", recordedReply("tree_two_windows.json"),
                 SwayWindow{6, 20624, "zenity", "zen", "xdg_shell", 0}},
        TreeCase{"recorded_foot_left", recordedReply("tree_after_close.json"),
                 SwayWindow{5, 20470, "foot", "footwin", "xdg_shell", 0}},
        // xterm under XWayland beside foot: no app id, the X class instead.
        TreeCase{"recorded_xwayland", recordedReply("tree_xwayland.json"),
                 SwayWindow{5, 2677, "xterm XTerm", "xtermwin", "xwayland", 4194316}},
        TreeCase{"floating_window",
                 workspaceTree(R"({"id": 4, "type": "workspace", "focused": false, "focus": [7, 5],
                   "nodes": [{"id": 5, "type": "con", "focused": false, "pid": 10, "app_id": "foot",
                              "shell": "xdg_shell", "nodes": []}],
                   "floating_nodes": [{"id": 7, "type": "floating_con", "focused": true, "pid": 11,
                                       "app_id": "pavucontrol", "name": "Volume", "shell": "xdg_shell",
                                       "nodes": []}]})"),
                 SwayWindow{7, 11, "pavucontrol", "Volume", "xdg_shell", 0}},
        TreeCase{"empty_workspace_focused",
                 workspaceTree(R"({"id": 4, "type": "workspace", "focused": true, "nodes": [],
                                   "floating_nodes": [], "focus": []})"),
                 std::nullopt},
        // "focus parent": the split container has the focus, its last focused child types.
        TreeCase{"split_container_focused",
                 workspaceTree(R"({"id": 4, "type": "workspace", "focused": false, "focus": [8], "nodes": [
                   {"id": 8, "type": "con", "focused": true, "layout": "splitv", "focus": [10, 9], "nodes": [
                     {"id": 9, "type": "con", "focused": false, "pid": 100, "app_id": "foot",
                      "name": "a", "shell": "xdg_shell", "nodes": []},
                     {"id": 10, "type": "con", "focused": false, "pid": 200, "app_id": "org.gnome.Console",
                      "name": "b", "shell": "xdg_shell", "nodes": []}]}]})"),
                 SwayWindow{10, 200, "org.gnome.Console", "b", "xdg_shell", 0}},
        TreeCase{"nothing_focused", workspaceTree(R"({"id": 4, "type": "workspace", "nodes": []})"),
                 std::nullopt},
        TreeCase{"not_json", "{\"id\": 1, \"nodes\": [", std::nullopt},
        TreeCase{"not_a_tree", "[1, 2, 3]", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwayWindowEvents, RecordedFocusAndCloseEvents) {
    std::istringstream lines(recordedReply("window_events.jsonl"));
    std::vector<WindowEvent> events;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        auto event = parseWindowEvent(line);
        ASSERT_TRUE(event) << line.substr(0, 80);
        events.push_back(*event);
    }
    const SwayWindow foot{5, 20470, "foot", "footwin", "xdg_shell", 0};
    const SwayWindow gtk{6, 20624, "zenity", "zen", "xdg_shell", 0};
    EXPECT_EQ(events,
              (std::vector<WindowEvent>{{"focus", foot}, {"focus", gtk}, {"close", gtk}, {"focus", foot}}));
}

TEST(SwayWindowEvents, OtherPayloadsAreNotWindowEvents) {
    for (const char* payload :
         {R"({"change": "focus"})", R"({"container": {"id": 5, "pid": 3}})",
          R"({"change": "focus", "current": {"id": 4, "type": "workspace"}})", "[]", "not json"}) {
        EXPECT_FALSE(parseWindowEvent(payload)) << payload;
    }
}

TEST(SwayReplies, SuccessOfSubscribeAndCommandReplies) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"success": true})", true},
        {R"({"success": false, "error": "no such event"})", false},
        {R"([{"success": true}, {"success": true}])", true},
        {R"([{"success": true}, {"success": false, "error": "x"}])", false},
        {"[]", false},
        {"{}", false},
        {"", false},
    };
    for (const auto& [reply, succeeded] : cases) EXPECT_EQ(replySucceeded(reply), succeeded) << reply;
}

}  // namespace
}  // namespace nupo::sway
