#include "platform/linux/portal/portal_clipboard.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/io/file_descriptor.h"

namespace nupo::portal {

namespace {

int remainingMs(Instant deadline, Duration silence) {
    const auto left = std::min(deadline - std::chrono::steady_clock::now(), silence);
    return std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
}

// Everything until the writer closes; nullopt when it stays silent too long, takes too long
// or writes too much.
std::optional<PasteboardData> readAll(int fd, const PortalClipboardOptions& options) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const Instant deadline = std::chrono::steady_clock::now() + options.transferLimit;
    PasteboardData bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (bytes.size() + static_cast<std::size_t>(n) > options.maxReadBytes) return std::nullopt;
            bytes.insert(bytes.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0) return bytes;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int wait = remainingMs(deadline, options.answerTimeout);
        if (wait == 0 || ::poll(&waiting, 1, wait) <= 0) return std::nullopt;
    }
}

bool writeAll(int fd, const PasteboardData& bytes, const PortalClipboardOptions& options) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const Instant deadline = std::chrono::steady_clock::now() + options.transferLimit;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n > 0) {
            offset += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd waiting{fd, POLLOUT, 0};
        const int wait = remainingMs(deadline, options.answerTimeout);
        if (wait == 0 || ::poll(&waiting, 1, wait) <= 0) return false;
    }
    return true;
}

// A Clipboard method that answers with a pipe's end: the fd, or an invalid one.
io::FileDescriptor callForFd(GDBusConnection* connection, const char* method, GVariant* parameters,
                             Duration timeout) {
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection, desktopBusName, desktopObjectPath, clipboardInterface, method, parameters,
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, dbusTimeoutMs(timeout), nullptr, &fds, nullptr,
        &error);
    g_clear_error(&error);
    io::FileDescriptor fd;
    if (reply && fds) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        if (index >= 0 && index < g_unix_fd_list_get_length(fds))
            fd = io::FileDescriptor(g_unix_fd_list_get(fds, index, nullptr));
    }
    if (reply) g_variant_unref(reply);
    if (fds) g_object_unref(fds);
    return fd;
}

// The desktop's selection now, `type` of it; nullopt when it cannot be read.
std::optional<PasteboardData> readSelection(const PortalRemoteDesktopSession& session,
                                            const std::string& type, const PortalClipboardOptions& options) {
    const std::string handle = session.sessionHandle();
    if (handle.empty() || !session.clipboardEnabled()) return std::nullopt;
    io::FileDescriptor fd =
        callForFd(session.bus().connection().get(), "SelectionRead",
                  g_variant_new("(os)", handle.c_str(), type.c_str()), options.answerTimeout);
    if (!fd.isOpen()) return std::nullopt;
    return readAll(fd.get(), options);
}

}  // namespace

class PortalClipboard::Item final : public PasteboardItem {
public:
    Item(const PortalClipboard* owner, std::vector<std::string> types, std::int64_t changeCount,
         std::optional<PasteboardData> knownText = std::nullopt)
        : session_(owner->session_),
          options_(owner->options_),
          counter_(owner->changeCount_),
          types_(std::move(types)),
          changeCount_(changeCount),
          knownText_(std::move(knownText)) {}

    std::vector<std::string> types() const override { return types_; }

    std::optional<PasteboardData> dataForType(std::string_view type) const override {
        if (std::find(types_.begin(), types_.end(), type) == types_.end()) return std::nullopt;
        if (knownText_) return knownText_;
        // Bytes of a later holder under an earlier holder's name would be a mixed snapshot.
        if (counter_->load() != changeCount_) return std::nullopt;
        return readSelection(*session_, std::string(type), options_);
    }

private:
    std::shared_ptr<PortalRemoteDesktopSession> session_;
    PortalClipboardOptions options_;
    std::shared_ptr<std::atomic<std::int64_t>> counter_;
    std::vector<std::string> types_;
    std::int64_t changeCount_;
    std::optional<PasteboardData> knownText_;
};

class ServedItem final : public PasteboardItem {
public:
    explicit ServedItem(wayland_clipboard::ServedTypes served) : served_(std::move(served)) {}
    std::vector<std::string> types() const override {
        std::vector<std::string> types;
        for (const auto& entry : served_) types.push_back(entry.mimeType);
        return types;
    }
    std::optional<PasteboardData> dataForType(std::string_view type) const override {
        for (const auto& entry : served_) {
            if (entry.mimeType == type) return *entry.data;
        }
        return std::nullopt;
    }

private:
    wayland_clipboard::ServedTypes served_;
};

PortalClipboard::PortalClipboard(std::shared_ptr<PortalRemoteDesktopSession> session,
                                 PortalClipboardOptions options)
    : session_(std::move(session)), options_(options) {
    PortalRemoteDesktopSession::ClipboardEvents events;
    events.ownerChanged = [this](const std::vector<std::string>& types, bool isOwner) {
        ownerChanged(types, isOwner);
    };
    events.transfer = [this](const std::string& type, std::uint32_t serial) { transfer(type, serial); };
    events.reset = [this] { reset(); };
    session_->setClipboardEvents(std::move(events));
}

PortalClipboard::~PortalClipboard() {
    session_->setClipboardEvents({});
    std::lock_guard lock(workersMutex_);
    for (auto& worker : workers_) worker.thread.join();
}

void PortalClipboard::ownerChanged(const std::vector<std::string>& types, bool sessionIsOwner) {
    // Our own SetSelection announced back: counted when we wrote.
    if (sessionIsOwner) return;
    {
        std::lock_guard lock(mutex_);
        known_ = true;
        owned_ = false;
        served_.clear();
        foreignTypes_ = wayland_clipboard::listedTypes(types);
    }
    ++*changeCount_;
}

void PortalClipboard::reset() {
    {
        std::lock_guard lock(mutex_);
        known_ = false;
        owned_ = false;
        served_.clear();
        foreignTypes_.clear();
    }
    ++*changeCount_;
}

void PortalClipboard::transfer(const std::string& type, std::uint32_t serial) {
    std::shared_ptr<const PasteboardData> data;
    {
        std::lock_guard lock(mutex_);
        if (owned_) {
            for (const auto& entry : served_) {
                if (entry.mimeType == type) data = entry.data;
            }
        }
    }
    const std::string handle = session_->sessionHandle();
    GDBusConnection* connection = session_->bus().connection().get();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Off the loop: the reader on the other side may take its time.
    std::thread worker([this, connection, handle, serial, data, done] {
        bool success = false;
        if (data && !handle.empty()) {
            io::FileDescriptor fd =
                callForFd(connection, "SelectionWrite", g_variant_new("(ou)", handle.c_str(), serial),
                          options_.answerTimeout);
            success = fd.isOpen() && writeAll(fd.get(), *data, options_) && fd.close() == 0;
        }
        if (!handle.empty()) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, desktopBusName, desktopObjectPath, clipboardInterface, "SelectionWriteDone",
                g_variant_new("(oub)", handle.c_str(), serial, success ? TRUE : FALSE), nullptr,
                G_DBUS_CALL_FLAGS_NONE, dbusTimeoutMs(options_.answerTimeout), nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
        done->store(true);
    });
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    workers_.push_back(Worker{std::move(worker), done});
}

std::optional<PasteboardData> PortalClipboard::read(const std::string& type) const {
    return readSelection(*session_, type, options_);
}

std::optional<std::vector<std::unique_ptr<PasteboardItem>>> PortalClipboard::items() const {
    if (!session_->clipboardEnabled()) return std::nullopt;
    std::vector<std::unique_ptr<PasteboardItem>> items;
    std::unique_lock lock(mutex_);
    if (owned_) {
        if (!served_.empty()) items.push_back(std::make_unique<ServedItem>(served_));
        return items;
    }
    if (known_) {
        if (!foreignTypes_.empty())
            items.push_back(std::make_unique<Item>(this, foreignTypes_, changeCount()));
        return items;
    }
    lock.unlock();
    // No holder announced yet (we started after it copied): plain text is what we can find.
    const std::int64_t before = changeCount();
    if (auto text = read(std::string(plainTextTypeName)); text && changeCount() == before) {
        items.push_back(std::make_unique<Item>(this, std::vector<std::string>{std::string(plainTextTypeName)},
                                               before, std::move(text)));
    }
    return items;
}

bool PortalClipboard::own(wayland_clipboard::ServedTypes served) {
    const std::string handle = session_->sessionHandle();
    if (handle.empty() || !session_->clipboardEnabled()) return false;
    GVariantBuilder types;
    g_variant_builder_init(&types, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& entry : served) g_variant_builder_add(&types, "s", entry.mimeType.c_str());
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "mime_types", g_variant_builder_end(&types));
    {
        // Set first: a transfer asked for right after SetSelection finds the bytes.
        std::lock_guard lock(mutex_);
        owned_ = true;
        known_ = true;
        served_ = std::move(served);
    }
    const auto result = session_->bus().connection().call(
        desktopBusName, desktopObjectPath, clipboardInterface, "SetSelection",
        g_variant_new("(oa{sv})", handle.c_str(), &options), G_VARIANT_TYPE("()"), options_.answerTimeout);
    if (!result) {
        std::lock_guard lock(mutex_);
        owned_ = false;
        served_.clear();
        known_ = false;
        return false;
    }
    ++*changeCount_;
    return true;
}

void PortalClipboard::clearForCurrentHost() { own({}); }

bool PortalClipboard::write(const std::vector<NewPasteboardItem>& items) {
    if (items.empty()) return own({});
    // The selection has room for one item.
    return own(wayland_clipboard::servedTypes(items.front(), plainTextTypeName));
}

}  // namespace nupo::portal
