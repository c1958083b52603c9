// A Qt line edit on its own Wayland toplevel, to paste into: started with QT_QPA_PLATFORM=wayland
// and `--app-id ID` (the toplevel's application id); `--password` makes it a password field. It
// prints "text: ..." with the whole field after every change and once more when it closes, and
// it closes when its standard input does, so it never outlives the test that started it.

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

void report(const QString& text) {
    std::printf("text: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        // Qt names the toplevel after the desktop file.
        if (std::strcmp(argv[i], "--app-id") == 0)
            QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[i + 1]));
    }
    // The field inside a window of its own, as in any program: the accessibility tree then has
    // the window (a frame) above the field, which is what focus capture looks for.
    QWidget window;
    window.setWindowTitle("Qt field");
    window.resize(400, 40);
    auto* layout = new QVBoxLayout(&window);
    auto* fieldPointer = new QLineEdit(&window);
    QLineEdit& field = *fieldPointer;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--password") == 0) field.setEchoMode(QLineEdit::Password);
    }
    layout->addWidget(&field);
    QObject::connect(&field, &QLineEdit::textChanged, report);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    window.show();
    field.setFocus();
    const int status = QApplication::exec();
    report(field.text());
    return status;
}
