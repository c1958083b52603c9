#include "platform/linux/integration/support/paste_path_desktop.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/linux/x11_clipboard/support/selection_probe.h"

namespace nupo::paste_path_test {

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string atomOf(const std::string& selection) { return selection == "primary" ? "PRIMARY" : "CLIPBOARD"; }

struct ObjectDeleter {
    void operator()(void* object) const noexcept {
        if (object) g_object_unref(object);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, ObjectDeleter>;

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states) return false;
    const bool has = atspi_state_set_contains(states, state) != FALSE;
    g_object_unref(states);
    return has;
}

std::optional<std::string> textOf(AtspiAccessible* accessible) {
    std::unique_ptr<AtspiText, ObjectDeleter> text(atspi_accessible_get_text_iface(accessible));
    if (!text) return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text.get(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    gchar* characters = atspi_text_get_text(text.get(), 0, count, &error);
    if (error) {
        g_error_free(error);
        g_free(characters);
        return std::nullopt;
    }
    std::string result = characters ? characters : "";
    g_free(characters);
    return result;
}

// The focused descendant's text, depth first over at most a few thousand accessibles.
std::optional<std::string> focusedTextUnder(AtspiAccessible* root) {
    std::vector<AccessiblePtr> stack;
    stack.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(root)));
    for (int budget = 4000; !stack.empty() && budget > 0; --budget) {
        AccessiblePtr node = std::move(stack.back());
        stack.pop_back();
        if (node.get() != root && hasState(node.get(), ATSPI_STATE_FOCUSED)) return textOf(node.get());
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(node.get(), &error);
        if (error) g_clear_error(&error);
        for (gint i = count - 1; i >= 0; --i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, &error);
            if (error) g_clear_error(&error);
            if (child) stack.emplace_back(child);
        }
    }
    return std::nullopt;
}

}  // namespace

// ---- PastePath -------------------------------------------------------------------------------

PastePath::PastePath(const FocusPort& focusPort) : sessionBus_(DBusConnection::session()) {
    if (!sessionBus_) throw std::runtime_error("no session bus: run inside scripts/desktop-session");
    trust_ = std::make_unique<testing::AccessibilitySwitch>(true);
    accessibility_ = std::make_unique<LinuxAccessibility>(sessionBus_);
    if (!accessibility_->atspiAvailable()) throw std::runtime_error("no AT-SPI bus");
    screenLock_ = std::make_shared<const SessionWatch>(sessionBus_, DBusConnection::system());
    secureInput_ = std::make_unique<LinuxSecureInput>(*accessibility_, screenLock_);
    keys_ = std::make_unique<X11KeySynthesizer>();
    if (!keys_->isAvailable()) throw std::runtime_error("no XTest");
    clipboard_ = std::make_unique<X11Pasteboard>(X11Selection::clipboard);
    primary_ = std::make_unique<X11Pasteboard>(X11Selection::primary);
    if (focusPort) focusPort_ = focusPort(*accessibility_);
    controller_ = std::make_unique<PasteController>(executor_, *clipboard_, primary_.get(), *secureInput_,
                                                    focusPort_ ? *focusPort_ : *accessibility_, *keys_);
}

PastePath::~PastePath() {
    // A restore still pending is dropped with the controller, as when the program is killed.
    controller_.reset();
    // Jobs the controller's tasks left queued end (cancelled) before the services they name.
    testing_support::runFor(executor_, 20ms);
}

TaskHandle<PasteResult> PastePath::startPaste(std::string text, bool restoreClipboard,
                                              std::optional<FocusContext> expectedFocus) {
    return spawn(executor_, controller_->paste(std::move(text), restoreClipboard, std::move(expectedFocus)));
}

std::optional<PasteResult> PastePath::paste(std::string text, bool restoreClipboard,
                                            std::optional<FocusContext> expectedFocus,
                                            std::chrono::milliseconds limit) {
    auto handle = startPaste(std::move(text), restoreClipboard, std::move(expectedFocus));
    if (!testing_support::runUntil(
            executor_, [&] { return handle.done(); }, limit)) {
        handle.cancel();
        testing_support::runUntil(
            executor_, [&] { return handle.done(); }, 2s);
        return std::nullopt;
    }
    return handle.result();
}

bool PastePath::waitForRestore(std::chrono::milliseconds limit) {
    return testing_support::runUntil(
        executor_, [&] { return !controller_->hasPendingRestore(); }, limit);
}

std::optional<FocusContext> PastePath::focusOf(std::int32_t pid,
                                               const std::function<bool(const FocusContext&)>& accept,
                                               std::chrono::milliseconds limit) {
    std::optional<FocusContext> context;
    const bool seen = testing_support::runUntil(
        executor_,
        [&] {
            context = controller_->captureFocusContext();
            if (!context || context->snapshot.appPID != pid) return false;
            return accept ? accept(*context) : context->focusedElement != nullptr;
        },
        limit);
    if (!seen) return std::nullopt;
    return context;
}

// ---- Outside views ---------------------------------------------------------------------------

std::optional<std::string> readFromOutside(const std::string& selection, const std::string& type) {
    auto finished = x11_test::runProgram({"xclip", "-selection", selection, "-o", "-t", type});
    if (finished.exitCode != 0) return std::nullopt;
    return std::move(finished.output);
}

std::vector<std::string> targetsFromOutside(const std::string& selection) {
    std::vector<std::string> names;
    const auto listed = readFromOutside(selection, "TARGETS");
    if (!listed) return names;
    std::string line;
    for (char c : *listed) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        names.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty()) names.push_back(std::move(line));
    return names;
}

unsigned long windowOfProcess(std::int32_t pid) {
    const auto found =
        x11_test::runProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, 5s);
    if (found.exitCode != 0) return 0;
    return std::strtoul(found.output.c_str(), nullptr, 10);
}

std::optional<std::string> focusedTextOf(std::int32_t pid) {
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    for (gint i = 0; i < count; ++i) {
        AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (error) g_clear_error(&error);
        if (!application) continue;
        const guint applicationPid = atspi_accessible_get_process_id(application.get(), &error);
        if (error) {
            g_clear_error(&error);
            continue;
        }
        if (static_cast<std::int32_t>(applicationPid) != pid) continue;
        if (auto text = focusedTextUnder(application.get())) return text;
    }
    return std::nullopt;
}

// ---- TempFile, XclipOwner --------------------------------------------------------------------

TempFile::TempFile(std::string_view contents) {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nupo-paste-path-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    std::ofstream(path_, std::ios::binary)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

TempFile::~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

std::optional<std::string> TempFile::read() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

XclipOwner::XclipOwner(const std::string& selection, std::string_view text, const std::string& type)
    : file_(text) {
    const unsigned long before = x11_test::selectionOwner(atomOf(selection));
    process_ = std::make_unique<x11_test::ChildProcess>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", selection, "-t", type, "-i", file_.path()});
    owns_ = waitFor(
        [&] {
            const unsigned long owner = x11_test::selectionOwner(atomOf(selection));
            return owner != 0 && owner != before;
        },
        5s);
}

// ---- QtLineEdit ------------------------------------------------------------------------------

QtLineEdit::QtLineEdit()
    : process_({NUPO_PASTE_TARGET}, testing_support::ChildProcess::Ending::closeInput, true) {}

bool QtLineEdit::ready() { return process_.started() && process_.waitForLine("ready", 10s); }

std::optional<std::string> QtLineEdit::nextText(std::chrono::milliseconds timeout) {
    static const std::string prefix = "text: ";
    std::string line;
    while (process_.readLine(line, timeout)) {
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return std::nullopt;
}

std::string QtLineEdit::textOnceItIs(const std::string& expected) {
    std::string last;
    while (auto text = nextText()) {
        last = std::move(*text);
        if (last == expected) break;
    }
    return last;
}

}  // namespace nupo::paste_path_test
