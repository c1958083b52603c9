#include "platform/linux/desktop/linux_workspace.h"

#include <system_error>
#include <utility>

#include "platform/linux/desktop/file_uri.h"

namespace nupo {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool hasUrlScheme(std::string_view url) noexcept {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (url.empty() || !isAlpha(url.front())) return false;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return true;
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

LinuxWorkspace::LinuxWorkspace(std::shared_ptr<DBusConnection> sessionBus, LinuxWorkspaceOptions options)
    : sessionBus_(std::move(sessionBus)), options_(std::move(options)) {}

int LinuxWorkspace::runningApplicationCount(std::string_view bundleIdentifier) {
    if (!sessionBus_) return 0;
    RememberedAnswer<bool>& owned = owned_[std::string(bundleIdentifier)];
    const auto result = sessionBus_->nameHasOwner(
        std::string(bundleIdentifier), owned.timeout(options_.busTimeout, options_.busTimeoutOnceKnown));
    // A name has one owner at most.
    return owned.take(result.owned, result.timedOut, false) ? 1 : 0;
}

bool LinuxWorkspace::open(const std::string& target) {
    return launcher_.run({options_.opener, target}, options_.openerWait).succeeded();
}

bool LinuxWorkspace::openURL(std::string_view url) {
    if (!hasUrlScheme(url)) return false;
    return open(std::string(url));
}

bool LinuxWorkspace::openFile(const std::filesystem::path& file) {
    if (file.empty()) return false;
    std::error_code error;
    // Absolute, so it can never read as an option.
    const auto absolute = std::filesystem::absolute(file, error).lexically_normal();
    if (error || !std::filesystem::exists(absolute, error)) return false;
    return open(absolute.native());
}

bool LinuxWorkspace::revealFile(const std::filesystem::path& file) {
    if (file.empty()) return false;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error).lexically_normal();
    if (error) return false;
    const auto folder = absolute.parent_path();
    if (!std::filesystem::is_directory(folder, error)) return false;

    if (sessionBus_ && std::filesystem::exists(absolute, error)) {
        if (const auto uri = fileUriOf(absolute)) {
            GVariantBuilder items;
            g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&items, "s", uri->c_str());
            const auto reply =
                sessionBus_->call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", "ShowItems",
                                  g_variant_new("(ass)", &items, ""), nullptr, options_.fileManagerTimeout);
            // A file manager that is still starting has been asked; opening the folder as well
            // would show it twice.
            if (reply || reply.timedOut) return true;
        }
    }
    return open(folder.native());
}

}  // namespace nupo
