#include "platform/linux/qt/qt_application.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <csignal>

#include "platform/linux/qt/qt_menu.h"
#include "platform/linux/qt/x11_window_hints.h"

namespace nupo {
namespace {

// The write end of the signal pipe; a signal handler can reach nothing else.
int signalWriteEnd = -1;

void onTerminationSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (signalWriteEnd >= 0) (void)!::write(signalWriteEnd, &byte, 1);
}

const char* slotFor(MenuAction action) {
    switch (action) {
        case MenuAction::undo: return "undo";
        case MenuAction::redo: return "redo";
        case MenuAction::cut: return "cut";
        case MenuAction::copy: return "copy";
        case MenuAction::paste: return "paste";
        case MenuAction::selectAll: return "selectAll";
        default: return nullptr;
    }
}

// Key equivalents of a menu, with their items, depth first.
void collectShortcuts(const std::vector<MenuItem>& items,
                      std::vector<std::pair<QKeySequence, MenuItem>>& out) {
    for (const MenuItem& item : items) {
        if (item.submenuTitle) collectShortcuts(item.submenu, out);
        const QKeySequence sequence = keySequenceFor(item);
        if (!sequence.isEmpty() && item.isChoosable()) out.emplace_back(sequence, item);
    }
}

// The program's window in front: the active one, else the last visible normal window.
QWidget* frontWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        found = widget;
    }
    return found;
}

}  // namespace

// The main menu's key equivalents in the program's windows. Menus handle their own keys.
class QtApplication::KeyFilter final : public QObject {
public:
    explicit KeyFilter(QtApplication& owner) : owner_(owner) {}
    std::vector<std::pair<QKeySequence, MenuItem>> shortcuts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (qobject_cast<QMenu*>(widget->window())) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const auto& [sequence, item] : shortcuts) {
            if (sequence.matches(pressed) != QKeySequence::ExactMatch) continue;
            // The edit actions are the focused widget's own keys already.
            if (slotFor(item.action)) return false;
            owner_.perform(item);
            return true;
        }
        return false;
    }

private:
    QtApplication& owner_;
};

class QtApplication::SignalPipe final {
public:
    explicit SignalPipe(QtApplication& owner) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
        signalWriteEnd = fds_[1];
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, &owner] {
            unsigned char bytes[16];
            while (::read(fds_[0], bytes, sizeof bytes) > 0) {
            }
            owner.terminate();
        });
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    }
    ~SignalPipe() {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
        signalWriteEnd = -1;
        notifier_.reset();
        for (const int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

QtApplication::QtApplication()
    : context_(std::make_unique<QObject>()), keyFilter_(std::make_unique<KeyFilter>(*this)) {
    // The program lives in the panel: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::instance()->installEventFilter(keyFilter_.get());
    // However the loop is made to stop, the owner's termination runs first.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, context_.get(),
                     [this] { runWillTerminate(); });
}

QtApplication::~QtApplication() {
    signalPipe_.reset();
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(keyFilter_.get());
}

void QtApplication::setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }

void QtApplication::activateIgnoringOtherApps() {
    QWidget* window = frontWindow();
    if (!window) return;
    window->raise();
    window->activateWindow();
    x11_hints::requestActivation(*window);
}

void QtApplication::setMainMenu(std::vector<MenuItem> items,
                                std::function<void(const MenuItem&)> itemChosen) {
    mainMenu_ = std::move(items);
    itemChosen_ = std::move(itemChosen);
    keyFilter_->shortcuts.clear();
    collectShortcuts(mainMenu_, keyFilter_->shortcuts);
}

void QtApplication::fillMenuBar(QMenuBar& bar) {
    bar.clear();
    for (const MenuItem& item : mainMenu_) {
        if (!item.submenuTitle) continue;
        QMenu* menu = bar.addMenu(menuTitle(*item.submenuTitle));
        fillMenu(*menu, item.submenu, context_.get(), [this](const MenuItem& chosen) { perform(chosen); });
    }
}

void QtApplication::perform(const MenuItem& item) {
    if (item.action == MenuAction::closeWindow) {
        if (QWidget* window = QApplication::activeWindow()) window->close();
        return;
    }
    if (const char* slot = slotFor(item.action)) {
        if (QWidget* focused = QApplication::focusWidget()) QMetaObject::invokeMethod(focused, slot);
        return;
    }
    if (itemChosen_) {
        const auto handler = itemChosen_;
        handler(item);
    }
}

void QtApplication::terminate() {
    if (terminateQueued_ || terminated_) return;
    terminateQueued_ = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            runWillTerminate();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void QtApplication::setWillTerminate(std::function<void()> handler) { willTerminate_ = std::move(handler); }

void QtApplication::installSignalHandlers() {
    if (!signalPipe_) signalPipe_ = std::make_unique<SignalPipe>(*this);
}

void QtApplication::runWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    if (willTerminate_) {
        const auto handler = std::move(willTerminate_);
        willTerminate_ = nullptr;
        handler();
    }
}

}  // namespace nupo
