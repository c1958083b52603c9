#include "platform/linux/qt/qt_menu.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>

namespace nupo {
namespace {

// Carries the item values and the handler of one filling, owned by the menu.
class MenuContents final : public QObject {
public:
    MenuContents(QMenu& menu, QObject* context, std::function<void(const MenuItem&)> chosen)
        : QObject(&menu), context_(context), chosen_(std::move(chosen)) {
        menu.installEventFilter(this);
    }

    // The item an action stands for now: a refresh gives the same action a new value.
    void chooseFor(const QAction* action) const {
        for (const auto& [entry, item] : entries_) {
            if (entry == action) {
                choose(item);
                return;
            }
        }
    }
    void choose(const MenuItem& item) const {
        if (!chosen_ || !context_) return;
        // Later, from the event loop: the menu closes first and the handler may replace it.
        QMetaObject::invokeMethod(
            context_, [chosen = chosen_, item] { chosen(item); }, Qt::QueuedConnection);
    }

    ~MenuContents() override {
        for (const QPointer<QMenu>& submenu : submenus_) delete submenu.data();
    }

    void addShortcut(QKeySequence sequence, QAction* action) { shortcuts_.emplace_back(sequence, action); }
    void setEntry(QAction* action, const MenuItem& item) {
        for (auto& [entry, value] : entries_) {
            if (entry == action) {
                value = item;
                return;
            }
        }
        entries_.emplace_back(action, item);
    }
    void forgetShortcuts() { shortcuts_.clear(); }
    // Submenus are not deleted by QMenu::clear(): they go with the filling that made them.
    QMenu* addSubmenu(QMenu& parent, const QString& title) {
        auto* submenu = new QMenu(title, &parent);
        parent.addMenu(submenu);
        submenu->installEventFilter(this);
        submenus_.emplace_back(submenu);
        return submenu;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const auto& [sequence, action] : shortcuts_) {
            if (sequence.matches(pressed) == QKeySequence::ExactMatch && action && action->isEnabled()) {
                action->trigger();
                if (auto* menu = qobject_cast<QMenu*>(watched)) menu->close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QObject> context_;
    std::function<void(const MenuItem&)> chosen_;
    std::vector<std::pair<QKeySequence, QPointer<QAction>>> shortcuts_;
    std::vector<std::pair<QPointer<QAction>, MenuItem>> entries_;
    std::vector<QPointer<QMenu>> submenus_;
};

QString actionText(const MenuItem& item) {
    QString text = menuTitle(item.title);
    const QKeySequence shortcut = keySequenceFor(item);
    // Shown, not registered: a registered shortcut of a panel menu would be live while the
    // menu is closed, and would clash with the main menu's.
    if (!shortcut.isEmpty()) text += QLatin1Char('\t') + shortcut.toString(QKeySequence::NativeText);
    return text;
}

// An item's text, states and value on an action already in the menu.
void applyItem(QAction& action, const MenuItem& item, MenuContents& contents) {
    action.setText(actionText(item));
    action.setEnabled(item.isChoosable());
    action.setCheckable(item.state == MenuItemState::on);
    action.setChecked(item.state == MenuItemState::on);
    contents.setEntry(&action, item);
    const QKeySequence shortcut = keySequenceFor(item);
    if (item.isChoosable() && !shortcut.isEmpty()) contents.addShortcut(shortcut, &action);
}

void addItems(QMenu& menu, const std::vector<MenuItem>& items, MenuContents& contents) {
    for (const MenuItem& item : items) {
        if (item.isSeparator) {
            menu.addSeparator();
            continue;
        }
        if (item.submenuTitle) {
            QMenu* submenu = contents.addSubmenu(menu, menuTitle(item.title));
            submenu->setEnabled(item.isEnabled);
            addItems(*submenu, item.submenu, contents);
            continue;
        }
        QAction* action = menu.addAction(QString());
        applyItem(*action, item, contents);
        QObject::connect(action, &QAction::triggered, &contents, [&contents, action] {
            if (action->isEnabled()) contents.chooseFor(action);
        });
    }
}

// Whether `items` lay out as the actions of `menu` do: separators, submenus and plain rows in
// the same places.
bool sameShape(const QMenu& menu, const std::vector<MenuItem>& items) {
    const QList<QAction*> actions = menu.actions();
    if (actions.size() != static_cast<qsizetype>(items.size())) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        const QAction* action = actions.at(static_cast<qsizetype>(i));
        if (action->isSeparator() != item.isSeparator) return false;
        if ((action->menu() != nullptr) != item.submenuTitle.has_value()) return false;
        if (action->menu() && !sameShape(*action->menu(), item.submenu)) return false;
    }
    return true;
}

void refreshItems(QMenu& menu, const std::vector<MenuItem>& items, MenuContents& contents) {
    const QList<QAction*> actions = menu.actions();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        QAction* action = actions.at(static_cast<qsizetype>(i));
        if (item.isSeparator) continue;
        if (QMenu* submenu = action->menu()) {
            submenu->setTitle(menuTitle(item.title));
            submenu->setEnabled(item.isEnabled);
            refreshItems(*submenu, item.submenu, contents);
            continue;
        }
        applyItem(*action, item, contents);
    }
}

MenuContents* contentsOf(QMenu& menu) {
    for (QObject* child : menu.children()) {
        if (auto* contents = dynamic_cast<MenuContents*>(child)) return contents;
    }
    return nullptr;
}

}  // namespace

QKeySequence keySequenceFor(const MenuItem& item) {
    if (item.keyEquivalent.empty()) return {};
    const QString key = QString::fromStdString(item.keyEquivalent);
    if (key.size() != 1) return {};
    const QChar character = key.front();
    int modifiers = 0;
    if (item.keyEquivalentModifierMask & menu_modifier::command) modifiers |= Qt::CTRL;
    // An upper-case letter is the key with Shift, as on the platform the menus come from.
    if ((item.keyEquivalentModifierMask & menu_modifier::shift) ||
        (character.isLetter() && character.isUpper())) {
        modifiers |= Qt::SHIFT;
    }
    const QKeySequence plain(QString(character.toUpper()));
    if (plain.isEmpty()) return {};
    return QKeySequence(plain[0].key() | modifiers);
}

QString menuTitle(const std::string& title) {
    QString text = QString::fromStdString(title);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, QObject* context,
              std::function<void(const MenuItem&)> chosen) {
    // The previous filling's actions, submenus and contents go together.
    menu.clear();
    // Deleting a filling deletes its submenus, which are children of the menu too.
    std::vector<QPointer<QObject>> children(menu.children().begin(), menu.children().end());
    for (const QPointer<QObject>& child : children) {
        if (auto* old = dynamic_cast<MenuContents*>(child.data())) delete old;
    }
    auto* contents = new MenuContents(menu, context, std::move(chosen));
    addItems(menu, items, *contents);
}

bool refreshMenu(QMenu& menu, const std::vector<MenuItem>& items) {
    MenuContents* contents = contentsOf(menu);
    if (!contents || !sameShape(menu, items)) return false;
    contents->forgetShortcuts();
    refreshItems(menu, items, *contents);
    return true;
}

}  // namespace nupo
