#include "platform/linux/x11_clipboard/support/foreign_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace nupo::x11_test {

namespace {

constexpr const char* planVariable = "NUPO_X11_TEST_FOREIGN_OWNER";
constexpr std::size_t incrementThreshold = 128 * 1024;

struct ServedTarget {
    std::string name;
    std::string type;
    int format = 8;
    std::string data;
};

struct OwnerPlan {
    std::string selection;
    bool stall = false;
    std::vector<ServedTarget> targets;
};

void report(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

void putProperty(Display* display, Window window, Atom property, Atom type, int format,
                 const std::string& data, std::size_t offset, std::size_t length) {
    static const unsigned char nothing = 0;
    const auto* bytes = length ? reinterpret_cast<const unsigned char*>(data.data() + offset) : &nothing;
    if (format == 32) {
        std::vector<long> units(length / 4);
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint32_t unit = 0;
            std::memcpy(&unit, bytes + i * 4, 4);
            units[i] = static_cast<long>(unit);
        }
        XChangeProperty(display, window, property, type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(units.data()), static_cast<int>(units.size()));
    } else if (format == 16) {
        std::vector<short> units(length / 2);
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint16_t unit = 0;
            std::memcpy(&unit, bytes + i * 2, 2);
            units[i] = static_cast<short>(unit);
        }
        XChangeProperty(display, window, property, type, 16, PropModeReplace,
                        reinterpret_cast<unsigned char*>(units.data()), static_cast<int>(units.size()));
    } else {
        XChangeProperty(display, window, property, type, 8, PropModeReplace, bytes, static_cast<int>(length));
    }
}

int serveSelection(const OwnerPlan& plan) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    XSetErrorHandler(ignoreErrors);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const Atom selection = XInternAtom(display, plan.selection.c_str(), False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom timestamp = XInternAtom(display, "TIMESTAMP", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    std::vector<Atom> offered = {targets, timestamp, XInternAtom(display, "SAVE_TARGETS", False),
                                 XInternAtom(display, "MULTIPLE", False)};
    std::vector<Atom> types;
    for (const ServedTarget& target : plan.targets) {
        offered.push_back(XInternAtom(display, target.name.c_str(), False));
        types.push_back(XInternAtom(display, target.type.c_str(), False));
    }

    // A real time stamp for the claim, from a property change.
    static const unsigned char nothing = 0;
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &nothing, 0);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != PropertyNotify);
    const Time claimed = event.xproperty.time;
    XSetSelectionOwner(display, selection, window, claimed);
    if (XGetSelectionOwner(display, selection) != window) return 3;
    report("ready");

    struct Transfer {
        std::size_t target = 0;
        std::size_t offset = 0;
    };
    std::map<std::pair<Window, Atom>, Transfer> transfers;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == SelectionClear) {
            report("lost");
            return 0;
        }
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            const auto found = transfers.find({event.xproperty.window, event.xproperty.atom});
            if (found == transfers.end()) continue;
            Transfer& transfer = found->second;
            const ServedTarget& target = plan.targets[transfer.target];
            if (plan.stall && transfer.offset > 0) continue;
            const std::size_t length = std::min(incrementThreshold, target.data.size() - transfer.offset);
            putProperty(display, found->first.first, found->first.second, types[transfer.target],
                        target.format, target.data, transfer.offset, length);
            transfer.offset += length;
            XFlush(display);
            if (length == 0) {
                report("done " + target.name);
                transfers.erase(found);
            }
            continue;
        }
        if (event.type != SelectionRequest) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        const Atom property = request.property == None ? request.target : request.property;
        if (request.target == targets) {
            std::vector<long> atoms(offered.begin(), offered.end());
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            reply.property = property;
        } else if (request.target == timestamp) {
            long time = static_cast<long>(claimed);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&time), 1);
            reply.property = property;
        } else {
            for (std::size_t i = 0; i < plan.targets.size(); ++i) {
                if (offered[4 + i] != request.target) continue;
                const ServedTarget& target = plan.targets[i];
                if (target.data.size() > incrementThreshold) {
                    XSelectInput(display, request.requestor, PropertyChangeMask);
                    long size = static_cast<long>(target.data.size());
                    XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(&size), 1);
                    transfers[{request.requestor, property}] = Transfer{i, 0};
                    report("incr " + target.name);
                } else {
                    putProperty(display, request.requestor, property, types[i], target.format, target.data, 0,
                                target.data.size());
                }
                reply.property = property;
                break;
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What to serve: "selection NAME", "stall", and "target NAME TYPE FORMAT FILE" lines, tab-separated.
OwnerPlan readPlan(const std::string& path) {
    OwnerPlan plan;
    std::istringstream lines(readFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        if (fields.empty()) continue;
        if (fields[0] == "selection" && fields.size() == 2) plan.selection = fields[1];
        if (fields[0] == "stall") plan.stall = true;
        if (fields[0] == "target" && fields.size() == 5) {
            plan.targets.push_back(
                ServedTarget{fields[1], fields[2], std::stoi(fields[3]), readFile(fields[4])});
        }
    }
    return plan;
}

// This program started as the helper: serve, and never reach the tests.
[[maybe_unused]] const int helperMode = [] {
    const char* plan = std::getenv(planVariable);
    if (plan && *plan) std::_Exit(serveSelection(readPlan(plan)));
    return 0;
}();

}  // namespace

ForeignOwner::ForeignOwner(std::string_view selection, std::vector<Target> targets, Mode mode) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nupo-x11-owner-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    std::ofstream plan(directory_ + "/plan");
    plan << "selection\t" << selection << "\n";
    if (mode == Mode::stallIncrement) plan << "stall\n";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string path = directory_ + "/" + std::to_string(i);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(targets[i].data.data()),
                   static_cast<std::streamsize>(targets[i].data.size()));
        const std::string& type = targets[i].type.empty() ? targets[i].name : targets[i].type;
        plan << "target\t" << targets[i].name << "\t" << type << "\t" << targets[i].format << "\t" << path
             << "\n";
    }
    plan.close();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{self},
        std::vector<std::string>{std::string(planVariable) + "=" + directory_ + "/plan"});
    const auto ready = process_->readLine(std::chrono::seconds(5));
    if (ready != "ready") {
        process_.reset();
        std::filesystem::remove_all(directory_);
        throw std::runtime_error("the selection owner helper did not come up");
    }
}

ForeignOwner::~ForeignOwner() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::optional<std::string> ForeignOwner::nextReport(std::chrono::milliseconds timeout) {
    return process_->readLine(timeout);
}

}  // namespace nupo::x11_test
