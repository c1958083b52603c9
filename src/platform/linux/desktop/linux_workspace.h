#pragma once
// The workspace port on a Linux desktop. Running applications are owners of a D-Bus name on
// the session bus ("dev.nupo.app" is the other edition); addresses and files are opened with
// xdg-open (started with an argument vector, never a shell); a file is shown in its folder by
// the file manager's org.freedesktop.FileManager1.ShowItems, else by opening the folder.
//
// Main thread. Opening waits up to `openerWait` for xdg-open's verdict: an exit status of 0,
// or still running then (a handler that stays in the foreground), is success; a failure exit,
// a signal or xdg-open not being installed is failure. The launcher's thread reaps it.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/ports/workspace.h"
#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/process/process_launcher.h"

namespace nupo {

struct LinuxWorkspaceOptions {
    // The program that opens addresses and files with the desktop's handlers.
    std::string opener = "xdg-open";
    std::chrono::milliseconds openerWait{1000};
    // NameHasOwner on the session bus.
    std::chrono::milliseconds busTimeout{500};
    // Once a name's owner has been asked for: the main thread asks again at every press.
    std::chrono::milliseconds busTimeoutOnceKnown{12};
    // ShowItems may have to start the file manager first; past this it is taken as asked.
    std::chrono::milliseconds fileManagerTimeout{2000};
};

class LinuxWorkspace final : public Workspace {
public:
    // `sessionBus` nullptr: no application is seen running, and files are revealed by opening
    // their folder.
    explicit LinuxWorkspace(std::shared_ptr<DBusConnection> sessionBus, LinuxWorkspaceOptions options = {});

    int runningApplicationCount(std::string_view bundleIdentifier) override;
    bool openURL(std::string_view url) override;
    bool openFile(const std::filesystem::path& file) override;
    bool revealFile(const std::filesystem::path& file) override;

private:
    bool open(const std::string& target);

    std::shared_ptr<DBusConnection> sessionBus_;
    LinuxWorkspaceOptions options_;
    std::map<std::string, RememberedAnswer<bool>, std::less<>> owned_;
    ProcessLauncher launcher_;
};

// Whether `url` starts with a URL scheme ("https:", "settings:"), so that it can never be
// taken for an option or a path by the program that opens it.
bool hasUrlScheme(std::string_view url) noexcept;

}  // namespace nupo
