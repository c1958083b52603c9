#include "platform/linux/qt_settings/settings_widgets.h"

#include <QFrame>
#include <QScrollArea>

#include "platform/linux/qt_settings/settings_style.h"

namespace nupo::settings_ui {

QVBoxLayout* makeScrollingPage(QWidget& page) {
    auto* outer = new QVBoxLayout(&page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's own background, not the viewport's base colour.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    return layout;
}

QPushButton* makeButton(std::string_view text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(qs(text), parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setFont(windowFont());
    return button;
}

}  // namespace nupo::settings_ui
