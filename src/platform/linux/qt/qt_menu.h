#pragma once
// Menus of plain items (app/ports/menu.h) drawn as QMenus. A chosen item comes back, as the
// value it was handed in as, from the event loop after the menu has closed, so the owner may
// rebuild or drop the menu from its handler.

#include <QKeySequence>
#include <QString>
#include <functional>
#include <vector>

#include "app/ports/menu.h"

class QMenu;
class QObject;

namespace nupo {

// The shortcut of an item's key equivalent, Command taken as Ctrl ("q" → Ctrl+Q, "Z" with
// Command + Shift → Ctrl+Shift+Z, "," → Ctrl+,); empty for none.
QKeySequence keySequenceFor(const MenuItem& item);

// The title as QMenu shows it: '&' is literal (QMenu would take it as a mnemonic) and a tab,
// which QMenu would take as the start of the shortcut column, becomes a space.
QString menuTitle(const std::string& title);

// Replaces the contents of `menu` with `items`. Choosable items call `chosen` later, queued on
// `context`'s thread; nothing is called once `context` is gone. Key equivalents are shown in
// the shortcut column; pressing one while the menu is open chooses its item.
void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, QObject* context,
              std::function<void(const MenuItem&)> chosen);
// Puts `items` on the actions `fillMenu` made, when they lay out the same (separators and
// submenus in the same places): texts, states and the values chosen items come back as. The
// actions stay, so a panel that shows the menu over D-Bus (dbusmenu) sees changed rows rather
// than a new menu, which it could not redraw while open. False, changing nothing, otherwise.
bool refreshMenu(QMenu& menu, const std::vector<MenuItem>& items);

}  // namespace nupo
