#pragma once
// One nupo 2 per desktop session: the first launch owns the name dev.nupo.nupo2 on the session
// bus (not queued, not replaceable) and serves two methods: OpenSettings, which a later launch
// calls on its owner before it ends, and Trigger(s command, b english), which `nupo2 --trigger`
// calls for a compositor's key binding. The session bus itself admits only
// this user's programs.
//
// On Wayland a program may not raise its own window at will: the later launch passes an
// xdg-activation token (its launcher's XDG_ACTIVATION_TOKEN, else one it asks the compositor
// for) as OpenSettings' optional string argument, and the owner raises its settings window with
// it. OpenSettings without an argument, as older launches call it, still opens the window.
//
// GUI thread only; needs the Qt application object (QtDBus delivers the calls through the
// event loop).

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "core/hotkey/trigger_command.h"

class QObject;

namespace nupo {

class SingleInstance {
public:
    static constexpr const char* serviceName = "dev.nupo.nupo2";
    static constexpr const char* objectPath = "/dev/nupo/nupo2";
    static constexpr const char* interfaceName = "dev.nupo.nupo2.Application";
    static constexpr const char* openSettingsMethod = "OpenSettings";
    static constexpr const char* triggerMethod = "Trigger";

    enum class Outcome {
        first,       // the name is ours: keep running and serve later launches
        handedOver,  // a running instance was asked to open its settings window
        noBus,       // no session bus: run alone, without the hand-over
        failed,      // the name is taken but its owner did not answer; `detail` says why
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        std::string detail;
    };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QString name = QString::fromLatin1(serviceName));
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // Gives the name back.
    ~SingleInstance();

    // Serves the method first (so a launch right after ours finds it), then asks for the name;
    // when someone else has it, calls their OpenSettings (waiting up to `timeoutMs`). A name
    // whose owner went away meanwhile is asked for once more.
    Result claim(int timeoutMs = 5000);

    // Called on the GUI thread, from the event loop, when a later launch asks. While it runs,
    // the caller's activation token (if any) is in XDG_ACTIVATION_TOKEN, where Qt's Wayland
    // platform takes it for the next window activation; it is gone afterwards.
    void setOpenSettingsHandler(std::function<void()> handler);
    // What a later launch hands over: the token from its launcher, else (on Wayland) one
    // from the compositor; empty when there is none. Replaceable for tests.
    void setActivationTokenSource(std::function<std::string()> source);
    // Called on the GUI thread, from the event loop, for each Trigger call.
    void setTriggerHandler(std::function<void(TriggerCommand, bool english)> handler);

    // What `nupo2 --trigger` does: calls Trigger on the owner of `name`. Empty when it was
    // taken; else why not (nobody runs, the call failed), as one line.
    static std::string sendTrigger(QDBusConnection bus, TriggerCommand command, bool english,
                                   QString name = QString::fromLatin1(serviceName), int timeoutMs = 2000);

    bool ownsName() const noexcept { return ownsName_; }

private:
    class Object;

    Result handOver(int timeoutMs);

    QDBusConnection bus_;
    QString name_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<Object> object_;
    std::function<void()> openSettings_;
    std::function<std::string()> activationToken_;
    std::function<void(TriggerCommand, bool)> trigger_;
    bool registered_ = false;
    bool ownsName_ = false;
};

}  // namespace nupo
