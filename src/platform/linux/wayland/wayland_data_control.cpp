#include "platform/linux/wayland/wayland_data_control.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/linux/wayland/wayland_transfer.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace nupo::wayland_clipboard {

namespace {

// A descriptor handed to a task, closed with it whether or not the task ever runs.
struct OwnedFd {
    explicit OwnedFd(int value) : fd(value) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

bool await(std::future<bool>& result, Duration timeout) {
    if (result.wait_for(timeout) != std::future_status::ready) return false;
    try {
        return result.get();
    } catch (const std::future_error&) {
        return false;  // dropped unanswered: the connection is gone
    }
}

}  // namespace

struct DataControl::Impl {
    Impl(const std::string& displayName, WaylandSelection which, Duration limit)
        : selection(which), transferLimit(limit) {
        display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
        if (!display) throw std::runtime_error("cannot connect to the Wayland display");
        try {
            registry = wl_display_get_registry(display);
            wl_registry_add_listener(registry, &registryListener, this);
            if (wl_display_roundtrip(display) < 0)
                throw std::runtime_error("the Wayland display closed the connection");
            if (!manager) {
                throw std::runtime_error(
                    "the compositor offers no data-control protocol (zwlr_data_control_manager_v1)");
            }
            if (!seat) throw std::runtime_error("the compositor has no seat");
            if (selection == WaylandSelection::primary &&
                zwlr_data_control_manager_v1_get_version(manager) <
                    ZWLR_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION_SINCE_VERSION) {
                throw std::runtime_error("the compositor's data-control protocol has no primary selection");
            }
            device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
            zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
            // The current selection arrives with the device.
            if (wl_display_roundtrip(display) < 0)
                throw std::runtime_error("the Wayland display closed the connection");
            wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wake < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
        } catch (...) {
            release();
            throw;
        }
        alive = true;
        thread = std::thread([this] { loop(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        signal();
        if (thread.joinable()) thread.join();
        release();
    }

    // --- requests from other threads -----------------------------------------------------

    bool post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            if (!alive || stopping) return false;
            tasks.push_back(std::move(task));
        }
        signal();
        return true;
    }

    void signal() const {
        const std::uint64_t one = 1;
        // A full counter already wakes the thread. (A cast to void does not quiet glibc's
        // warn_unused_result under _FORTIFY_SOURCE.)
        if (wake < 0) return;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    // After the tasks posted so far: a round trip, then `result` answers with `check()`.
    void startSync(std::shared_ptr<std::promise<bool>> result, std::function<bool()> check) {
        wl_callback* callback = wl_display_sync(display);
        wl_callback_add_listener(callback, &syncListener, this);
        syncs.emplace(callback, PendingSync{std::move(result), std::move(check)});
    }

    // --- the loop thread -----------------------------------------------------------------

    void loop() {
        // Stopping is looked at before the tasks too: once the device has finished, no task
        // may use it.
        while (!stopRequested()) {
            runTasks();
            if (stopRequested() || !pass()) break;
        }
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex);
            alive = false;
            dropped.swap(tasks);
        }
        // Whoever waits on a dropped task or round trip learns that it will never be answered.
        dropped.clear();
        for (auto& [callback, pending] : syncs) wl_callback_destroy(callback);
        syncs.clear();
    }

    bool stopRequested() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void runTasks() {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex);
            ready.swap(tasks);
        }
        for (auto& task : ready) task();
    }

    // One wait for the compositor, the wake-up and our transfers; false when the connection
    // has failed.
    bool pass() {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return false;
        }
        bool wantOut = false;
        if (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display);
                return false;
            }
            wantOut = true;
        }
        std::vector<pollfd> fds;
        fds.push_back({wl_display_get_fd(display), static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0});
        fds.push_back({wake, POLLIN, 0});
        int timeout = -1;
        const Instant now = std::chrono::steady_clock::now();
        for (const WriteTransfer& transfer : transfers) {
            fds.push_back({transfer.fd(), POLLOUT, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer.deadline() - now).count();
            const int ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            return false;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display) < 0) return false;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) return false;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(wake, &count, sizeof count);
        }
        serveTransfers(fds);
        return true;
    }

    void serveTransfers(const std::vector<pollfd>& fds) {
        const Instant now = std::chrono::steady_clock::now();
        std::vector<WriteTransfer> remaining;
        // Transfers started while dispatching have no poll entry yet and simply carry on.
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            WriteTransfer& transfer = transfers[i];
            const std::size_t entry = i + 2;
            const bool polled = entry < fds.size() && fds[entry].fd == transfer.fd();
            if (polled && fds[entry].revents != 0 && !transfer.advance()) continue;
            if (now >= transfer.deadline()) continue;  // a reader that stopped reading
            remaining.push_back(std::move(transfer));
        }
        transfers.swap(remaining);
        runningTransferCount = transfers.size();
    }

    // --- the compositor's events ---------------------------------------------------------

    void selectionChanged(zwlr_data_control_offer_v1* offer) {
        if (current) zwlr_data_control_offer_v1_destroy(current);
        current = offer;
        std::vector<std::string> types;
        if (offer) {
            types = listedTypes(offerTypes[offer]);
            offerTypes.erase(offer);
        }
        std::lock_guard lock(stateMutex);
        published.present = offer != nullptr;
        published.types = std::move(types);
        published.changeCount = ++changes;
    }

    void discardOffer(zwlr_data_control_offer_v1* offer) {
        if (!offer) return;
        offerTypes.erase(offer);
        zwlr_data_control_offer_v1_destroy(offer);
    }

    void send(zwlr_data_control_source_v1* source, const char* mimeType, int fd) {
        auto found = sources.find(source);
        if (found == sources.end()) {
            ::close(fd);
            return;
        }
        for (const ServedType& type : *found->second) {
            if (type.mimeType != mimeType) continue;
            WriteTransfer transfer(fd, type.data, std::chrono::steady_clock::now() + transferLimit);
            if (transfer.advance()) {
                transfers.push_back(std::move(transfer));
                runningTransferCount = transfers.size();
            }
            return;
        }
        ::close(fd);
    }

    void cancelled(zwlr_data_control_source_v1* source) {
        sources.erase(source);
        zwlr_data_control_source_v1_destroy(source);
        if (source != ownedSource) return;
        ownedSource = nullptr;
        std::lock_guard lock(stateMutex);
        published.owned = nullptr;
    }

    void release() {
        transfers.clear();
        for (auto& [source, contents] : sources) zwlr_data_control_source_v1_destroy(source);
        sources.clear();
        for (auto& [offer, types] : offerTypes) zwlr_data_control_offer_v1_destroy(offer);
        offerTypes.clear();
        if (current) zwlr_data_control_offer_v1_destroy(current);
        current = nullptr;
        if (device) zwlr_data_control_device_v1_destroy(device);
        device = nullptr;
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        manager = nullptr;
        if (seat) wl_seat_destroy(seat);
        seat = nullptr;
        if (registry) wl_registry_destroy(registry);
        registry = nullptr;
        if (display) wl_display_disconnect(display);
        display = nullptr;
        if (wake >= 0) ::close(wake);
        wake = -1;
    }

    static Impl* self(void* data) { return static_cast<Impl*>(data); }

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        Impl* impl = self(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !impl->seat) {
            impl->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
                   !impl->manager) {
            impl->manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
        }
    }
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        self(data)->offerTypes[offer];
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, data);
    }
    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        Impl* impl = self(data);
        if (impl->selection == WaylandSelection::clipboard) {
            impl->selectionChanged(offer);
        } else {
            impl->discardOffer(offer);
        }
    }
    static void onFinished(void* data, zwlr_data_control_device_v1*) {
        // The seat is gone: nothing more will be seen or served through this device.
        Impl* impl = self(data);
        zwlr_data_control_device_v1_destroy(impl->device);
        impl->device = nullptr;
        std::lock_guard lock(impl->mutex);
        impl->stopping = true;
    }
    static void onPrimarySelection(void* data, zwlr_data_control_device_v1*,
                                   zwlr_data_control_offer_v1* offer) {
        Impl* impl = self(data);
        if (impl->selection == WaylandSelection::primary) {
            impl->selectionChanged(offer);
        } else {
            impl->discardOffer(offer);
        }
    }
    static constexpr zwlr_data_control_device_v1_listener deviceListener = {onDataOffer, onSelection,
                                                                            onFinished, onPrimarySelection};

    static void onOffer(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
        auto found = self(data)->offerTypes.find(offer);
        if (found != self(data)->offerTypes.end()) found->second.emplace_back(mimeType);
    }
    static constexpr zwlr_data_control_offer_v1_listener offerListener = {onOffer};

    static void onSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType,
                       std::int32_t fd) {
        self(data)->send(source, mimeType, fd);
    }
    static void onCancelled(void* data, zwlr_data_control_source_v1* source) {
        self(data)->cancelled(source);
    }
    static constexpr zwlr_data_control_source_v1_listener sourceListener = {onSend, onCancelled};

    static void onSyncDone(void* data, wl_callback* callback, std::uint32_t) {
        Impl* impl = self(data);
        auto found = impl->syncs.find(callback);
        if (found != impl->syncs.end()) {
            found->second.result->set_value(!found->second.check || found->second.check());
            impl->syncs.erase(found);
        }
        wl_callback_destroy(callback);
    }
    static constexpr wl_callback_listener syncListener = {onSyncDone};

    struct PendingSync {
        std::shared_ptr<std::promise<bool>> result;
        std::function<bool()> check;
    };

    const WaylandSelection selection;
    const Duration transferLimit;

    // Used by the loop thread only (and by the constructor and destructor while it does not run).
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // Offers announced and not yet made the selection, with the types they listed so far.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offerTypes;
    zwlr_data_control_offer_v1* current = nullptr;
    std::int64_t changes = 0;
    // Our sources not yet cancelled, with what each serves.
    std::map<zwlr_data_control_source_v1*, std::shared_ptr<const ServedTypes>> sources;
    zwlr_data_control_source_v1* ownedSource = nullptr;
    std::vector<WriteTransfer> transfers;
    std::map<wl_callback*, PendingSync> syncs;
    std::thread thread;
    int wake = -1;

    // Shared with other threads.
    mutable std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool alive = false;
    bool stopping = false;
    mutable std::mutex stateMutex;
    SelectionState published;
    std::atomic<std::size_t> runningTransferCount{0};
};

DataControl::DataControl(const std::string& displayName, WaylandSelection selection, Duration transferLimit)
    : impl_(std::make_unique<Impl>(displayName, selection, transferLimit)) {}

DataControl::~DataControl() = default;

bool DataControl::sync(Duration timeout) const {
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = result->get_future();
    Impl* impl = impl_.get();
    if (!impl->post([impl, result]() mutable { impl->startSync(std::move(result), {}); })) return false;
    return await(answer, timeout);
}

SelectionState DataControl::state() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->published;
}

std::int64_t DataControl::changeCount() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->published.changeCount;
}

bool DataControl::own(std::shared_ptr<const ServedTypes> contents, Duration timeout) {
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = result->get_future();
    Impl* impl = impl_.get();
    const bool posted = impl->post([impl, result, contents = std::move(contents)]() mutable {
        zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(impl->manager);
        zwlr_data_control_source_v1_add_listener(source, &Impl::sourceListener, impl);
        for (const ServedType& type : *contents)
            zwlr_data_control_source_v1_offer(source, type.mimeType.c_str());
        if (impl->selection == WaylandSelection::primary) {
            zwlr_data_control_device_v1_set_primary_selection(impl->device, source);
        } else {
            zwlr_data_control_device_v1_set_selection(impl->device, source);
        }
        impl->sources.emplace(source, contents);
        impl->ownedSource = source;
        {
            std::lock_guard lock(impl->stateMutex);
            impl->published.owned = std::move(contents);
        }
        impl->startSync(std::move(result), [impl, source] { return impl->ownedSource == source; });
    });
    return posted && await(answer, timeout);
}

bool DataControl::receive(std::int64_t changeCount, const std::string& type, int fd, Duration timeout) {
    auto descriptor = std::make_shared<OwnedFd>(fd);
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = result->get_future();
    Impl* impl = impl_.get();
    const bool posted = impl->post([impl, result, descriptor, changeCount, type] {
        if (impl->changes != changeCount || !impl->current) {
            result->set_value(false);
            return;
        }
        // The request carries a copy of the descriptor; ours closes with the task.
        zwlr_data_control_offer_v1_receive(impl->current, type.c_str(), descriptor->fd);
        result->set_value(true);
    });
    descriptor.reset();
    return posted && await(answer, timeout);
}

std::size_t DataControl::runningTransfers() const { return impl_->runningTransferCount; }

}  // namespace nupo::wayland_clipboard
