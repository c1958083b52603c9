#pragma once
// A private bus with the scripted portal on it, a settings folder of the test's own, and the
// program's side made the way the composition root makes it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/portal/portal_bus.h"
#include "platform/linux/portal/remote_desktop_session.h"
#include "platform/linux/portal/support/fake_portal.h"

namespace nupo::testing_support {

class TemporaryFolder {
public:
    TemporaryFolder() {
        char path[] = "/tmp/nupo-portal-test-XXXXXX";
        if (!::mkdtemp(path)) throw std::runtime_error("no temporary folder");
        path_ = path;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class PortalTest : public ::testing::Test {
protected:
    // The bus of one run of the program (a new run: a new connection, a new unique name).
    std::shared_ptr<portal::PortalBus> connect() {
        auto connection = DBusConnection::atAddress(bus.address());
        if (!connection) throw std::runtime_error("no connection to the test bus");
        return std::make_shared<portal::PortalBus>(std::move(connection));
    }

    std::filesystem::path tokenFile() const { return folder.path() / "defaults" / "remote-desktop-token"; }

    std::shared_ptr<portal::PortalRemoteDesktopSession> makeSession(
        const std::shared_ptr<portal::PortalBus>& on, bool clipboard = false) {
        return std::make_shared<portal::PortalRemoteDesktopSession>(
            on, portal::RemoteDesktopOptions{tokenFile(), clipboard});
    }

    // Started and waited for until it is no longer starting.
    static portal::RemoteDesktopState startAndSettle(portal::PortalRemoteDesktopSession& session) {
        session.start();
        eventually([&] {
            const auto state = session.state();
            return state != portal::RemoteDesktopState::starting && state != portal::RemoteDesktopState::idle;
        });
        return session.state();
    }

    PrivateBus bus;
    TemporaryFolder folder;
    std::unique_ptr<FakePortal> portal = std::make_unique<FakePortal>(bus.address());
};

}  // namespace nupo::testing_support
