#pragma once
// Programs the program runs for itself for as long as it needs them (the speech server it
// starts). Each is started with an argument vector (never a shell), in a process group of its
// own, reading and writing nothing of ours, and is watched without waiting for it. Stopping
// never waits either: the program is asked to end, and what is left of its group is ended by
// force once its grace period has passed, away from the caller's thread. A program that ends
// by itself takes the rest of its group with it.
//
// start() is called on one thread that lives as long as the services (a parent-death signal
// asked for by a started program is tied to that thread); the handles may be used from it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/instant.h"

namespace nupo {

struct ServiceExit {
    int exitCode = 0;  // when it exited
    int signal = 0;    // when a signal ended it (exitCode is then meaningless)

    bool operator==(const ServiceExit&) const = default;
};

class ServiceProcess {
public:
    // Stops it, as stop() does, when it still runs.
    virtual ~ServiceProcess() = default;

    virtual int processId() const = 0;
    // How it ended, once it has (and the rest of its group was ended); nullopt while it runs.
    virtual std::optional<ServiceExit> exit() const = 0;
    // Asks it to end and returns at once; whatever of its group still runs after the grace
    // period is killed. Calling it again does nothing.
    virtual void stop() = 0;
};

struct ServiceRequest {
    std::vector<std::string> argv;  // argv[0] is the program's path
    Duration stopGrace = std::chrono::seconds(3);
};

class ServiceLauncher {
public:
    virtual ~ServiceLauncher() = default;
    // Throws std::system_error with the reason when it cannot be started. The launcher must
    // outlive the handle.
    virtual std::unique_ptr<ServiceProcess> startService(const ServiceRequest& request) = 0;
};

}  // namespace nupo
