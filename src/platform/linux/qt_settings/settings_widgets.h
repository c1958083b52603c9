#pragma once
// Small builders the pages share.

#include <QBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <string_view>

namespace nupo::settings_ui {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A page whose content scrolls when it is taller than the tab; returns the content's layout.
QVBoxLayout* makeScrollingPage(QWidget& page);

// A push button in the window's font that Return in a field never presses.
QPushButton* makeButton(std::string_view text, const char* name, QWidget* parent);

}  // namespace nupo::settings_ui
