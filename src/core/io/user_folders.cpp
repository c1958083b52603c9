#include "core/io/user_folders.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace nupo {

namespace fs = std::filesystem;

namespace {

std::string homeFromPasswordDatabase() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] != '\0') {
        return result->pw_dir;
    }
    return {};
}

// Relative values are invalid by the XDG rules and are ignored.
fs::path xdgFolder(const char* value, const fs::path& fallback) {
    if (value != nullptr && value[0] == '/') return fs::path(value);
    return fallback;
}

}  // namespace

UserFolders UserFolders::fromEnvironment() {
    return fromEnvironment([](const char* name) -> const char* { return std::getenv(name); });
}

UserFolders UserFolders::fromEnvironment(const Environment& environment) {
    UserFolders folders;
    const char* home = environment("HOME");
    folders.home = home != nullptr && home[0] != '\0' ? fs::path(home) : fs::path(homeFromPasswordDatabase());
    if (folders.home.empty()) folders.home = fs::path("/").root_directory();
    folders.configHome = xdgFolder(environment("XDG_CONFIG_HOME"), folders.home / ".config");
    folders.dataHome = xdgFolder(environment("XDG_DATA_HOME"), folders.home / ".local" / "share");
    const char* tmpdir = environment("TMPDIR");
    folders.temporaryDirectory = tmpdir != nullptr && tmpdir[0] != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
    return folders;
}

}  // namespace nupo
