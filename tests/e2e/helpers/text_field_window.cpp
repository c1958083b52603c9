// "Another program" for the end-to-end tests: a window with one Qt line edit that takes the
// keyboard focus, as the field a person dictates into. With --clipboard MIME=FILE (repeated)
// it first copies one item of several types to the clipboard, as a user would from some
// application, and keeps serving it. On standard error it writes "clipboard" once the item is
// on the clipboard, "ready" once its field has the focus, then "text: ..." with the whole field
// after every change. It ends with the process that started it.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

void report(const QByteArray& line) {
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // Never outlive the test, even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 1;

    QApplication app(argc, argv);
    auto* mime = new QMimeData;
    bool ownsClipboard = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--clipboard") != 0) continue;
        const QString entry = QString::fromUtf8(argv[++i]);
        const qsizetype equals = entry.indexOf('=');
        if (equals <= 0) return 2;
        QFile file(entry.mid(equals + 1));
        if (!file.open(QIODevice::ReadOnly)) return 2;
        mime->setData(entry.left(equals), file.readAll());
        ownsClipboard = true;
    }
    if (ownsClipboard) {
        QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        report("clipboard");
    } else {
        delete mime;
    }

    QWidget window;
    window.setWindowTitle("dictation target");
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    field->setAccessibleName("dictation field");
    layout->addWidget(field);
    window.resize(420, 80);
    window.move(80, 120);
    QObject::connect(field, &QLineEdit::textChanged,
                     [](const QString& text) { report("text: " + text.toUtf8()); });

    window.show();
    window.raise();
    window.activateWindow();
    field->setFocus();
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (!window.isActiveWindow() || !field->hasFocus()) {
            window.activateWindow();
            field->setFocus();
            return;
        }
        readiness.stop();
        report("ready");
    });
    readiness.start(20);
    return QApplication::exec();
}
