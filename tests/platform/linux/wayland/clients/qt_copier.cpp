// A Qt window on its own Wayland toplevel that copies: `qt_copier TYPE TEXT [TYPE TEXT...]`,
// started with QT_QPA_PLATFORM=wayland. At the first key that reaches it, it puts every entry
// on the clipboard as one selection, as a program does on Ctrl+C, and prints "copied" (without
// data-control a Wayland program can take the selection only on input it got). It closes when
// its standard input does, so it never outlives the test that started it.

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

class Copier : public QWidget {
public:
    explicit Copier(std::vector<std::pair<QString, QByteArray>> entries) : entries_(std::move(entries)) {}

protected:
    void keyPressEvent(QKeyEvent*) override {
        if (copied_) return;
        copied_ = true;
        auto* data = new QMimeData;
        for (const auto& [type, bytes] : entries_) data->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        std::printf("copied\n");
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<QString, QByteArray>> entries_;
    bool copied_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::pair<QString, QByteArray>> entries;
    for (int i = 1; i + 1 < argc; i += 2)
        entries.emplace_back(QString::fromUtf8(argv[i]), QByteArray(argv[i + 1]));
    Copier window(std::move(entries));
    window.setWindowTitle("Qt copier");
    window.resize(200, 60);
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
