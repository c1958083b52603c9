// A small Qt window for the desktop tests: two line edits, a password field, a text area and a
// push button. It takes commands on standard input, one per line, and answers on standard
// output once the command has taken effect:
//
//   focus NAME    -> "focused NAME" when the widget has the keyboard focus ("timeout NAME")
//   title TEXT    -> "title TEXT"
//   quit
//
// and says "ready PID WINDOW" when its window is shown and active.

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Calls `answer` with true once `condition` holds, or with false after three seconds.
void whenTrue(QObject* context, std::function<bool()> condition, std::function<void(bool)> answer) {
    auto* timer = new QTimer(context);
    auto* clock = new QElapsedTimer();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, clock, condition, answer] {
        const bool done = condition();
        if (!done && clock->elapsed() < 3000) return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        answer(done);
    });
    timer->start();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString title = "nupo test window";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--window-title") title = QString::fromUtf8(argv[i + 1]);
    }

    QWidget window;
    window.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QLineEdit(&window);
    plain->setObjectName("plain");
    plain->setAccessibleName("plain field");
    auto* second = new QLineEdit(&window);
    second->setObjectName("second");
    second->setAccessibleName("second field");
    auto* password = new QLineEdit(&window);
    password->setObjectName("password");
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName("password field");
    auto* notes = new QTextEdit(&window);
    notes->setObjectName("notes");
    notes->setAccessibleName("notes");
    auto* button = new QPushButton("OK", &window);
    button->setObjectName("button");
    for (QWidget* w :
         {static_cast<QWidget*>(plain), static_cast<QWidget*>(second), static_cast<QWidget*>(password),
          static_cast<QWidget*>(notes), static_cast<QWidget*>(button)}) {
        layout->addWidget(w);
    }
    window.resize(420, 360);
    window.show();

    whenTrue(
        &window, [&] { return window.isActiveWindow(); },
        [&](bool) { say("ready " + std::to_string(::getpid()) + " " + std::to_string(window.winId())); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string buffer;
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (line == "quit") {
                app.quit();
            } else if (line.rfind("focus ", 0) == 0) {
                const std::string name = line.substr(6);
                auto* widget = window.findChild<QWidget*>(QString::fromStdString(name));
                if (!widget) {
                    say("unknown " + name);
                    continue;
                }
                window.activateWindow();
                widget->setFocus(Qt::OtherFocusReason);
                whenTrue(
                    &window, [widget] { return widget->hasFocus(); },
                    [name](bool done) { say((done ? "focused " : "timeout ") + name); });
            } else if (line.rfind("title ", 0) == 0) {
                window.setWindowTitle(QString::fromStdString(line.substr(6)));
                say(line);
            }
        }
    });
    return app.exec();
}
