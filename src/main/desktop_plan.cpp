#include "main/desktop_plan.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace nupo {

namespace {

using Path = DesktopPath;
using Need = DesktopNeed;

constexpr std::array allNeeds{
    Need::keys,        Need::clipboard, Need::pasteKey, Need::focus, Need::activeApplication,
    Need::secureInput, Need::hud,       Need::tray};

// The first reason wins: it names the better path the user could still get.
void note(NeedChoice& choice, Shortfall shortfall) {
    if (choice.shortfall == Shortfall::fine) choice.shortfall = shortfall;
}

NeedChoice keysOnWayland(const SessionOffer& offer, const BuiltBackends& built) {
    NeedChoice choice{Need::keys};
    switch (offer.inputDevices) {
        case SessionOffer::InputDevices::readable:
            if (built.evdevKeys) {
                choice.path = Path::evdev;
                return choice;
            }
            note(choice, Shortfall::notInThisBuild);
            break;
        case SessionOffer::InputDevices::notPermitted: note(choice, Shortfall::notInInputGroup); break;
        case SessionOffer::InputDevices::absent: note(choice, Shortfall::noInputDevices); break;
    }
    if (!offer.sessionBus) {
        note(choice, Shortfall::noSessionBus);
        return choice;
    }
    if (offer.portalGlobalShortcuts && built.portalShortcuts) {
        choice.path = Path::portal;
        return choice;
    }
    // The command needs nothing but our own name on the session bus.
    choice.path = Path::command;
    return choice;
}

NeedChoice clipboardOnWayland(const SessionOffer& offer, const BuiltBackends& built) {
    NeedChoice choice{Need::clipboard};
    if (offer.dataControl) {
        choice.path = Path::dataControl;
    } else if (offer.sessionBus && offer.portalClipboard && offer.portalRemoteDesktop) {
        if (built.portalClipboard)
            choice.path = Path::portal;
        else
            note(choice, Shortfall::notInThisBuild);
    } else {
        note(choice, Shortfall::noDataControl);
    }
    // The compositor carries XWayland's selections over to its own (GNOME without a portal
    // clipboard); a last resort, since that bridge follows the compositor's own rules.
    if (choice.path == Path::none && offer.x11Display) choice.path = Path::xwayland;
    return choice;
}

NeedChoice pasteKeyOnWayland(const SessionOffer& offer, const BuiltBackends& built) {
    NeedChoice choice{Need::pasteKey};
    if (offer.virtualKeyboard) {
        if (built.virtualKeyboard) {
            choice.path = Path::virtualKeyboard;
            choice.xwaylandToo = offer.x11Display;
            return choice;
        }
        note(choice, Shortfall::notInThisBuild);
    }
    if (offer.sessionBus && offer.portalRemoteDesktop) {
        if (built.portalKeys) {
            choice.path = Path::portal;
            choice.xwaylandToo = offer.x11Display;
            return choice;
        }
        note(choice, Shortfall::notInThisBuild);
    }
    note(choice, Shortfall::noKeyInjection);
    // XWayland's windows can still be reached; native ones get the copied-only result.
    if (offer.x11Display) choice.path = Path::xtest;
    return choice;
}

NeedChoice activeApplicationOnWayland(const SessionOffer& offer, const BuiltBackends& built) {
    NeedChoice choice{Need::activeApplication};
    if (offer.swayIpc && built.swayFocus) {
        choice.path = Path::swayIpc;
        return choice;
    }
    if (!offer.accessibilityBus) {
        note(choice, Shortfall::accessibilityOff);
    } else if (built.waylandFrontmost) {
        choice.path = Path::atspi;
    } else {
        note(choice, Shortfall::notInThisBuild);
    }
    return choice;
}

NeedChoice hudOnWayland(const SessionOffer& offer, const BuiltBackends& built) {
    NeedChoice choice{Need::hud};
    if (offer.layerShell) {
        if (built.layerShellHud) {
            choice.path = Path::layerShell;
            return choice;
        }
        note(choice, Shortfall::notInThisBuild);
    } else {
        note(choice, Shortfall::noLayerShell);
    }
    // No window that could take the focus: the phases go to the panel icon.
    if (built.trayOnlyHud) choice.path = Path::trayIcon;
    return choice;
}

NeedChoice accessibilityNeed(Need need, const SessionOffer& offer) {
    NeedChoice choice{need};
    if (offer.accessibilityBus)
        choice.path = Path::atspi;
    else
        note(choice, Shortfall::accessibilityOff);
    return choice;
}

NeedChoice trayNeed(const SessionOffer& offer, bool wayland) {
    NeedChoice choice{Need::tray};
    if (offer.statusNotifierHost) {
        choice.path = Path::statusNotifier;
    } else if (!wayland) {
        // Qt falls back to the XEmbed tray of X11 panels.
        choice.path = Path::x11;
    } else {
        note(choice, Shortfall::noStatusNotifierHost);
    }
    return choice;
}

}  // namespace

const NeedChoice& DesktopPlan::choice(DesktopNeed need) const {
    for (const NeedChoice& entry : needs) {
        if (entry.need == need) return entry;
    }
    throw std::out_of_range("the plan has no entry for this need");
}

DesktopPlan planDesktop(const SessionOffer& offer, const BuiltBackends& built) {
    DesktopPlan plan;
    plan.wayland = offer.waylandDisplay;
    if (!offer.waylandDisplay && !offer.x11Display) {
        for (Need need : allNeeds) plan.needs.push_back(NeedChoice{need, Path::none, Shortfall::noDisplay});
        return plan;
    }
    if (!plan.wayland) {
        plan.needs = {NeedChoice{Need::keys, Path::x11},
                      NeedChoice{Need::clipboard, Path::x11},
                      NeedChoice{Need::pasteKey, Path::xtest},
                      accessibilityNeed(Need::focus, offer),
                      NeedChoice{Need::activeApplication, Path::x11},
                      accessibilityNeed(Need::secureInput, offer),
                      NeedChoice{Need::hud, Path::x11},
                      trayNeed(offer, false)};
        return plan;
    }
    plan.needs = {keysOnWayland(offer, built),
                  clipboardOnWayland(offer, built),
                  pasteKeyOnWayland(offer, built),
                  accessibilityNeed(Need::focus, offer),
                  activeApplicationOnWayland(offer, built),
                  accessibilityNeed(Need::secureInput, offer),
                  hudOnWayland(offer, built),
                  trayNeed(offer, true)};
    return plan;
}

std::string_view needName(DesktopNeed need) {
    switch (need) {
        case Need::keys: return "keys";
        case Need::clipboard: return "clipboard";
        case Need::pasteKey: return "paste key";
        case Need::focus: return "focus";
        case Need::activeApplication: return "active application";
        case Need::secureInput: return "secure input";
        case Need::hud: return "HUD";
        case Need::tray: return "panel icon";
    }
    return "?";
}

std::string_view pathName(DesktopPath path) {
    switch (path) {
        case Path::none: return "none";
        case Path::x11: return "x11";
        case Path::evdev: return "evdev";
        case Path::portal: return "portal";
        case Path::command: return "command";
        case Path::dataControl: return "data-control";
        case Path::xwayland: return "xwayland";
        case Path::virtualKeyboard: return "virtual-keyboard";
        case Path::xtest: return "xtest";
        case Path::atspi: return "at-spi";
        case Path::swayIpc: return "sway-ipc";
        case Path::layerShell: return "layer-shell";
        case Path::trayIcon: return "panel-icon";
        case Path::statusNotifier: return "status-notifier";
    }
    return "?";
}

namespace {

std::string_view shortfallForLog(Shortfall shortfall) {
    switch (shortfall) {
        case Shortfall::fine: return "";
        case Shortfall::noDisplay: return "no display: start nupo2 in a desktop session";
        case Shortfall::notInInputGroup:
            return "the input devices cannot be read: run sudo usermod -aG input $USER and log in again";
        case Shortfall::noInputDevices: return "no input devices under /dev/input";
        case Shortfall::noSessionBus: return "no session bus: start nupo2 in a desktop session";
        case Shortfall::noDataControl:
            return "the compositor has no data-control protocol and the desktop portal no clipboard";
        case Shortfall::noKeyInjection:
            return "no virtual keyboard and no RemoteDesktop portal: dictated text stays on the clipboard "
                   "(paste it with Ctrl+V)";
        case Shortfall::accessibilityOff:
            return "the accessibility bus is off: switch it on in the permissions tab";
        case Shortfall::noLayerShell: return "the compositor has no layer shell";
        case Shortfall::noStatusNotifierHost: return "no panel shows StatusNotifierItem icons";
        case Shortfall::notInThisBuild:
            return "the session offers a better way, this build does not use it yet";
    }
    return "";
}

std::string_view pathText(DesktopNeed need, DesktopPath path) {
    switch (path) {
        case Path::none: return "なし";
        case Path::x11: return "X11";
        case Path::evdev: return "入力デバイス（evdev）";
        case Path::portal:
            switch (need) {
                case Need::keys: return "ポータルのショートカット";
                case Need::clipboard: return "ポータル";
                default: return "ポータルのリモートデスクトップ";
            }
        case Path::command: return "nupo2 --trigger（キー割り当て）";
        case Path::dataControl: return "データコントロール";
        case Path::xwayland: return "XWayland 経由";
        case Path::virtualKeyboard: return "仮想キーボード";
        case Path::xtest: return "XTest（XWayland のウィンドウのみ）";
        case Path::atspi: return "AT-SPI";
        case Path::swayIpc: return "sway の IPC";
        case Path::layerShell: return "レイヤーシェル";
        case Path::trayIcon: return "パネルのアイコンと通知";
        case Path::statusNotifier: return "StatusNotifierItem";
    }
    return "";
}

std::string_view shortfallText(Shortfall shortfall) {
    switch (shortfall) {
        case Shortfall::fine: return "";
        case Shortfall::noDisplay:
            return "ディスプレイがありません。デスクトップのセッションで起動してください";
        case Shortfall::notInInputGroup:
            return "キーを直接読むには sudo usermod -aG input $USER を実行して再ログインしてください";
        case Shortfall::noInputDevices: return "入力デバイスが見つかりません";
        case Shortfall::noSessionBus:
            return "セッションバスがありません。デスクトップのセッションで起動してください";
        case Shortfall::noDataControl: return "このデスクトップにはクリップボードを扱う手段がありません";
        case Shortfall::noKeyInjection:
            return "キーを送れないため、文字はクリップボードに残ります（Ctrl+V で貼り付け）";
        case Shortfall::accessibilityOff: return "アクセシビリティを有効にすると入力欄を確認できます";
        case Shortfall::noLayerShell: return "レイヤーシェルがないため、HUD はパネルのアイコンに表示します";
        case Shortfall::noStatusNotifierHost: return "パネルにアイコンを表示するトレイがありません";
        // Nothing the user could do about it: the log says it.
        case Shortfall::notInThisBuild: return "";
    }
    return "";
}

}  // namespace

std::vector<std::string> planLogLines(const DesktopPlan& plan) {
    std::vector<std::string> lines;
    for (const NeedChoice& choice : plan.needs) {
        std::string line = std::string(needName(choice.need)) + ": " + std::string(pathName(choice.path));
        if (choice.xwaylandToo) line += " (xtest for XWayland windows)";
        if (choice.shortfall != Shortfall::fine)
            line += " (" + std::string(shortfallForLog(choice.shortfall)) + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<NeedRow> planRows(const DesktopPlan& plan) {
    struct Group {
        const char* title;
        std::vector<std::pair<const char*, Need>> parts;  // label (empty: the row's only part), need
    };
    const Group groups[] = {
        {"キー入力", {{"", Need::keys}}},
        {"貼り付け", {{"クリップボード", Need::clipboard}, {"キー", Need::pasteKey}}},
        {"入力欄", {{"入力欄とパスワード欄", Need::focus}, {"前面のアプリ", Need::activeApplication}}},
        {"表示", {{"HUD", Need::hud}, {"アイコン", Need::tray}}},
    };
    std::vector<NeedRow> rows;
    for (const Group& group : groups) {
        NeedRow row{group.title, {}, {}};
        std::vector<Shortfall> reasons;
        std::vector<Need> needs;
        for (const auto& [label, need] : group.parts) needs.push_back(need);
        // Secure input follows the focus: the same path, the same reason.
        if (needs.front() == Need::focus) needs.push_back(Need::secureInput);
        for (std::size_t index = 0; index < group.parts.size(); ++index) {
            const auto& [label, need] = group.parts[index];
            const NeedChoice& choice = plan.choice(need);
            if (index > 0) row.detail += "／";
            if (*label != '\0') row.detail += std::string(label) + ": ";
            row.detail += pathText(need, choice.path);
        }
        for (Need need : needs) {
            const Shortfall shortfall = plan.choice(need).shortfall;
            if (shortfall == Shortfall::fine || shortfallText(shortfall).empty()) continue;
            // The bridge works: nothing for the user to do, the log keeps the reason.
            if (shortfall == Shortfall::noDataControl && plan.choice(need).path == Path::xwayland) continue;
            if (std::find(reasons.begin(), reasons.end(), shortfall) != reasons.end()) continue;
            reasons.push_back(shortfall);
            if (!row.advice.empty()) row.advice += "。";
            row.advice += shortfallText(shortfall);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace nupo
