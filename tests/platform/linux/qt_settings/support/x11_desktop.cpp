#include "platform/linux/qt_settings/support/x11_desktop.h"

#include <sys/wait.h>

#include <QCoreApplication>
#include <QWidget>
#include <array>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace nupo::testing {

namespace {

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

}  // namespace

std::string runCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + command + "\n" + output);
    }
    return output;
}

void clickOnScreen(QPoint at) {
    runCommand("xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
               " click 1");
}

void clickOnScreen(const QWidget& widget) {
    // Where the widget is drawn once the layouts have done what is pending.
    QCoreApplication::processEvents();
    clickOnScreen(widget.mapToGlobal(widget.rect().center()));
}

void typeOnScreen(const std::string& text) { runCommand("xdotool type --delay 15 " + quoted(text)); }

void pressOnScreen(const std::string& keys) { runCommand("xdotool key --delay 15 " + quoted(keys)); }

std::string windowProperty(const QWidget& window, const std::string& property) {
    return runCommand("xprop -id " + std::to_string(window.winId()) + " " + quoted(property));
}

FrameExtents frameExtents(const QWidget& window) {
    const std::string line = windowProperty(window, "_NET_FRAME_EXTENTS");
    std::smatch match;
    static const std::regex numbers(R"((\d+), (\d+), (\d+), (\d+))");
    if (!std::regex_search(line, match, numbers)) throw std::runtime_error("no frame extents: " + line);
    return {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

void screenshot(const QRect& area, const std::filesystem::path& file) {
    runCommand("import -window root -crop " + std::to_string(area.width()) + "x" +
               std::to_string(area.height()) + "+" + std::to_string(area.x()) + "+" +
               std::to_string(area.y()) + " +repage " + quoted(file.string()));
}

int colourCount(const std::filesystem::path& file) {
    return std::stoi(runCommand("identify -format %k " + quoted(file.string())));
}

}  // namespace nupo::testing
