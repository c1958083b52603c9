#include "platform/linux/x11_clipboard/x11_selection_server.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace nupo::x11_clipboard {

namespace {

Instant now() { return std::chrono::steady_clock::now(); }

// X times are 32-bit milliseconds that wrap around.
bool notBefore(Time a, Time b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) >= 0;
}

PasteboardData packed32(const std::vector<Atom>& values) {
    PasteboardData bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto unit = static_cast<std::uint32_t>(values[i]);
        std::memcpy(bytes.data() + i * 4, &unit, 4);
    }
    return bytes;
}

std::size_t unitOf(int format) { return format == 32 ? 4 : format == 16 ? 2 : 1; }

}  // namespace

SelectionServer::SelectionServer(const std::string& displayName, std::string_view selectionName)
    : connection_(displayName), changeCount_(std::make_shared<std::atomic<std::int64_t>>(0)) {
    Display* display = connection_.display();
    int errorBase = 0;
    int major = 5;
    int minor = 0;
    if (!XFixesQueryExtension(display, &fixesEventBase_, &errorBase) ||
        !XFixesQueryVersion(display, &major, &minor)) {
        throw std::runtime_error("the X server lacks the XFIXES extension (selection owner changes)");
    }
    window_ = connection_.createWindow();
    selection_ = connection_.atom(selectionName);
    targets_ = connection_.atom("TARGETS");
    multiple_ = connection_.atom("MULTIPLE");
    timestamp_ = connection_.atom("TIMESTAMP");
    incr_ = connection_.atom("INCR");
    atomPair_ = connection_.atom("ATOM_PAIR");
    stamp_ = connection_.atom("_NUPO_TIMESTAMP");
    // Larger data goes out in chunks that any server takes in one request.
    const long maxRequestBytes = XMaxRequestSize(display) * 4;
    chunkBytes_ = static_cast<std::size_t>(std::max(4096L, maxRequestBytes - 1024)) / 4 * 4;
    XFixesSelectSelectionInput(display, window_, selection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(display, False);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        XDestroyWindow(display, window_);
        throw std::runtime_error("cannot create the clipboard thread's wake-up descriptor");
    }
    thread_ = std::thread([this] { run(); });
}

SelectionServer::~SelectionServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    thread_.join();
    XDestroyWindow(connection_.display(), window_);
    XSync(connection_.display(), False);
    close(wakeFd_);
}

void SelectionServer::wake() const {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread; nothing to do on failure. (A cast to void does
    // not quiet glibc's warn_unused_result under _FORTIFY_SOURCE.)
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

std::optional<std::int64_t> SelectionServer::own(std::shared_ptr<const ServedContents> contents,
                                                 Duration timeout) {
    std::unique_lock lock(mutex_);
    const std::uint64_t id = nextId_++;
    commands_.push_back(Command{id, std::move(contents), now() + timeout});
    lock.unlock();
    wake();
    lock.lock();
    if (!finished_.wait_for(lock, timeout, [&] { return results_.count(id) > 0; })) {
        abandoned_.insert(id);
        return std::nullopt;
    }
    const std::optional<std::int64_t> result = results_[id];
    results_.erase(id);
    return result;
}

void SelectionServer::sync(Duration timeout) const {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++syncsWanted_;
    lock.unlock();
    wake();
    lock.lock();
    finished_.wait_for(lock, timeout, [&] { return syncsDone_ >= ticket; });
}

std::shared_ptr<const ServedContents> SelectionServer::ownedContents() const {
    std::lock_guard lock(mutex_);
    return owned_;
}

// ---- the server thread ----------------------------------------------------------------------

void SelectionServer::run() {
    Display* display = connection_.display();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        answerSync();
        if (!acquisition_) takeCommand();
        expire();
        // XPending also sends what we queued.
        if (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            dispatch(event);
            continue;
        }
        int timeoutMs = -1;
        if (acquisition_ || !transfers_.empty()) timeoutMs = 100;
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // A lost server has nothing more to say; only the stop wakes us then.
        if (connection_.connection().broken()) fds[0].fd = -1;
        poll(fds, 2, timeoutMs);
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = read(wakeFd_, &count, sizeof count);
        }
    }
}

void SelectionServer::answerSync() {
    std::uint64_t wanted = 0;
    {
        std::lock_guard lock(mutex_);
        if (syncsWanted_ == syncsDone_) return;
        wanted = syncsWanted_;
    }
    // The reply comes after every event the server queued for us before it.
    Display* display = connection_.display();
    XSync(display, False);
    while (QLength(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        dispatch(event);
    }
    {
        std::lock_guard lock(mutex_);
        syncsDone_ = wanted;
    }
    finished_.notify_all();
}

void SelectionServer::takeCommand() {
    {
        std::lock_guard lock(mutex_);
        if (commands_.empty()) return;
        acquisition_ = Acquisition{std::move(commands_.front())};
        commands_.pop_front();
    }
    // A zero-length append changes nothing but brings back the server's time, which the
    // selection must be taken with (and which TIMESTAMP reports).
    static const unsigned char nothing = 0;
    XChangeProperty(connection_.display(), window_, stamp_, XA_INTEGER, 8, PropModeAppend, &nothing, 0);
}

void SelectionServer::dispatch(XEvent& event) {
    if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection == selection_) onOwnerChange(notice.owner, notice.selection_timestamp);
        return;
    }
    switch (event.type) {
        case PropertyNotify:
            if (event.xproperty.window == window_ && event.xproperty.atom == stamp_ &&
                event.xproperty.state == PropertyNewValue) {
                onTimeStamp(event.xproperty.time);
            } else if (event.xproperty.state == PropertyDelete) {
                onPropertyDeleted(event.xproperty);
            }
            break;
        case SelectionRequest: onRequest(event.xselectionrequest); break;
        case SelectionClear:
            if (event.xselectionclear.selection == selection_) onSelectionClear();
            break;
        default: break;
    }
}

void SelectionServer::onTimeStamp(Time time) {
    if (!acquisition_ || acquisition_->time != CurrentTime) return;
    Display* display = connection_.display();
    const std::shared_ptr<const ServedContents>& contents = acquisition_->command.contents;

    Ownership ownership;
    ownership.contents = contents;
    ownership.time = time;
    std::vector<std::string> names;
    for (const ServedTarget& target : *contents) names.push_back(target.name);
    for (const ServedTarget& target : *contents) names.push_back(target.form.type);
    std::vector<char*> pointers;
    for (std::string& name : names) pointers.push_back(name.data());
    std::vector<Atom> atoms(names.size(), None);
    if (!names.empty())
        XInternAtoms(display, pointers.data(), static_cast<int>(pointers.size()), False, atoms.data());
    ownership.targets.assign(atoms.begin(), atoms.begin() + static_cast<long>(contents->size()));
    ownership.types.assign(atoms.begin() + static_cast<long>(contents->size()), atoms.end());

    XSetSelectionOwner(display, selection_, window_, time);
    if (XGetSelectionOwner(display, selection_) != window_) {
        // Someone took it with a later time than ours.
        finish(std::nullopt);
        return;
    }
    ownership_ = std::move(ownership);
    {
        std::lock_guard lock(mutex_);
        owned_ = contents;
    }
    acquisition_->time = time;
}

void SelectionServer::onOwnerChange(Window owner, Time selectionTime) {
    const std::int64_t count = ++*changeCount_;
    if (owner != window_) dropOwnership();
    // Ours: every change before it has been counted, so this is the count our write made.
    if (acquisition_ && acquisition_->time != CurrentTime && owner == window_ &&
        selectionTime == acquisition_->time) {
        finish(count);
    }
}

void SelectionServer::onSelectionClear() {
    // A clear that belongs to an ownership we have since replaced is stale.
    if (ownership_ && XGetSelectionOwner(connection_.display(), selection_) != window_) dropOwnership();
}

void SelectionServer::dropOwnership() {
    ownership_.reset();
    std::lock_guard lock(mutex_);
    owned_.reset();
}

void SelectionServer::finish(std::optional<std::int64_t> result) {
    const std::uint64_t id = acquisition_->command.id;
    acquisition_.reset();
    {
        std::lock_guard lock(mutex_);
        if (abandoned_.erase(id) > 0) return;
        results_[id] = result;
    }
    finished_.notify_all();
}

void SelectionServer::expire() {
    const Instant current = now();
    if (acquisition_ && current >= acquisition_->command.deadline) finish(std::nullopt);
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        if (current - it->lastActivity >= transferIdleLimit) {
            forgetTransfer(it);
            it = transfers_.begin();
        } else {
            ++it;
        }
    }
}

void SelectionServer::onRequest(const XSelectionRequestEvent& request) {
    Display* display = connection_.display();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients from before ICCCM 2 leave the property out: the target names it then.
    const Atom property = request.property == None ? request.target : request.property;
    const bool current = ownership_ && request.selection == selection_ &&
                         (request.time == CurrentTime || notBefore(request.time, ownership_->time));
    if (current) {
        const bool served = request.target == multiple_
                                ? request.property != None && serveMultiple(request.requestor, property)
                                : serve(request.requestor, request.target, property);
        if (served) reply.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

bool SelectionServer::serve(Window requestor, Atom target, Atom property) {
    Display* display = connection_.display();
    if (target == targets_) {
        std::vector<Atom> offered = {targets_, multiple_, timestamp_};
        offered.insert(offered.end(), ownership_->targets.begin(), ownership_->targets.end());
        const PasteboardData bytes = packed32(offered);
        writeProperty(display, requestor, property, XA_ATOM, 32, bytes.data(), bytes.size());
        return true;
    }
    if (target == timestamp_) {
        const PasteboardData bytes = packed32({ownership_->time});
        writeProperty(display, requestor, property, XA_INTEGER, 32, bytes.data(), bytes.size());
        return true;
    }
    const auto found = std::find(ownership_->targets.begin(), ownership_->targets.end(), target);
    if (found == ownership_->targets.end()) return false;
    const auto index = static_cast<std::size_t>(found - ownership_->targets.begin());
    const ServedTarget& served = (*ownership_->contents)[index];
    const Atom type = ownership_->types[index];
    if (served.data->size() > chunkBytes_) {
        startTransfer(requestor, property, type, served.form.format, served.data);
    } else {
        writeProperty(display, requestor, property, type, served.form.format, served.data->data(),
                      served.data->size());
    }
    return true;
}

bool SelectionServer::serveMultiple(Window requestor, Atom property) {
    Display* display = connection_.display();
    PropertyRead pairs = readProperty(display, requestor, property, false, 1 << 16);
    if (pairs.kind != PropertyRead::Kind::present || pairs.property.format != 32) return false;
    PasteboardData& bytes = pairs.property.bytes;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::uint32_t target = 0;
        std::uint32_t targetProperty = 0;
        std::memcpy(&target, bytes.data() + i, 4);
        std::memcpy(&targetProperty, bytes.data() + i + 4, 4);
        const bool served =
            target != multiple_ && targetProperty != None && serve(requestor, target, targetProperty);
        if (!served) {
            // A refused conversion shows as None in its pair.
            const std::uint32_t none = None;
            std::memcpy(bytes.data() + i + 4, &none, 4);
        }
    }
    writeProperty(display, requestor, property, atomPair_, 32, bytes.data(), bytes.size());
    return true;
}

void SelectionServer::startTransfer(Window requestor, Atom property, Atom type, int format,
                                    std::shared_ptr<const PasteboardData> data) {
    Display* display = connection_.display();
    // A new request into the same property replaces an unfinished one.
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        if (it->requestor == requestor && it->property == property) {
            transfers_.erase(it);
            break;
        }
    }
    // Watch first: the requestor's deletion of the INCR property asks for the first chunk.
    XSelectInput(display, requestor, PropertyChangeMask);
    const PasteboardData size =
        packed32({static_cast<Atom>(std::min<std::size_t>(data->size(), 0xFFFFFFFFu))});
    writeProperty(display, requestor, property, incr_, 32, size.data(), size.size());
    transfers_.push_back(Transfer{requestor, property, type, format, std::move(data), 0, now()});
    runningTransfers_ = transfers_.size();
}

void SelectionServer::onPropertyDeleted(const XPropertyEvent& event) {
    const auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (transfer == transfers_.end()) return;
    const std::size_t unit = unitOf(transfer->format);
    const std::size_t left = transfer->data->size() - transfer->offset;
    const std::size_t length = std::min(left, chunkBytes_) / unit * unit;
    // The empty chunk after the last one ends the transfer.
    writeProperty(connection_.display(), transfer->requestor, transfer->property, transfer->type,
                  transfer->format, transfer->data->data() + transfer->offset, length);
    transfer->offset += length;
    transfer->lastActivity = now();
    if (length == 0) forgetTransfer(transfer);
}

void SelectionServer::forgetTransfer(std::vector<Transfer>::iterator transfer) {
    const Window requestor = transfer->requestor;
    transfers_.erase(transfer);
    runningTransfers_ = transfers_.size();
    const bool stillWatched = std::any_of(transfers_.begin(), transfers_.end(),
                                          [&](const Transfer& t) { return t.requestor == requestor; });
    if (!stillWatched && requestor != window_) XSelectInput(connection_.display(), requestor, NoEventMask);
}

}  // namespace nupo::x11_clipboard
