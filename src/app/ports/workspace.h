#pragma once
// The rest of the desktop: other running programs, and opening things for the user.

#include <filesystem>
#include <string>
#include <string_view>

namespace nupo {

class Workspace {
public:
    virtual ~Workspace() = default;

    // How many running applications carry this identifier (on Linux: owners of the D-Bus
    // name). Asked afresh on every call.
    virtual int runningApplicationCount(std::string_view bundleIdentifier) = 0;
    // Opens an address (a settings page, a web page) with the desktop's handler; false when
    // nothing could open it.
    virtual bool openURL(std::string_view url) = 0;
    // Opens a file with its default application.
    virtual bool openFile(const std::filesystem::path& file) = 0;
    // Shows the folder of `file` with the file selected.
    virtual bool revealFile(const std::filesystem::path& file) = 0;
};

}  // namespace nupo
