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
#include <memory>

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
    bool bare = false;
    bool password = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bare") == 0) bare = true;
        if (std::strcmp(argv[i], "--password") == 0) password = true;
    }
    // The field inside a window of its own, as in most programs: the accessibility tree then has
    // a frame above the field. Bare, the line edit is the toplevel and the tree has no frame.
    // Only the toplevel shown exists: a hidden one would still be on the accessibility bus.
    std::unique_ptr<QWidget> toplevel;
    QLineEdit* fieldPointer = nullptr;
    if (bare) {
        auto lineEdit = std::make_unique<QLineEdit>();
        fieldPointer = lineEdit.get();
        toplevel = std::move(lineEdit);
    } else {
        toplevel = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(toplevel.get());
        fieldPointer = new QLineEdit(toplevel.get());
        layout->addWidget(fieldPointer);
    }
    QLineEdit& field = *fieldPointer;
    toplevel->setWindowTitle("Qt field");
    toplevel->resize(400, 40);
    if (password) field.setEchoMode(QLineEdit::Password);
    QObject::connect(&field, &QLineEdit::textChanged, report);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    toplevel->show();
    field.setFocus();
    const int status = QApplication::exec();
    report(field.text());
    return status;
}
