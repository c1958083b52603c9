// A program to paste into: one Qt line edit in a window of its own. With --clipboard TEXT it
// first puts TEXT on the clipboard (and keeps serving it). It prints "ready" once its field has
// the keyboard focus, then "text: ..." with the whole field after every change, and quits when
// its standard input closes, so it never outlives the test that started it.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("paste target");
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(400, 80);

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--clipboard") == 0)
            QApplication::clipboard()->setText(QString::fromUtf8(argv[i + 1]));
    }

    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });

    window.show();
    window.raise();
    window.activateWindow();
    field->setFocus();

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (!window.isActiveWindow() || !field->hasFocus()) {
            window.activateWindow();
            return;
        }
        readiness.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    readiness.start(20);
    return QApplication::exec();
}
