#include "QV/UIA/TrayIcon.h"

#include "QV/UIA/AppModule.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/EventTarget.h"
#include "QV/UIA/Events.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

namespace QV::UIA {
namespace {

constexpr const char16_t* kClassName = u"SysTrayWndClass";
constexpr const char16_t* kWindowName = u"SysTrayWindow";
constexpr size_t kMaxTip = 126;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// At most 126 characters, never ending in the first half of a surrogate pair.
GP::String cutTip(const char16_t* tip) {
    GP::String text(tip);
    if (text.size() > kMaxTip) text.resize(isHighSurrogate(text[kMaxTip - 1]) ? kMaxTip - 1 : kMaxTip);
    return text;
}

}  // namespace

TrayIcon& TrayIcon::getInstance() {
    static TrayIcon instance;
    return instance;
}

TrayIcon::TrayIcon() : data_(std::make_unique<NOTIFYICONDATAW>()) {}

TrayIcon::~TrayIcon() = default;

void TrayIcon::fillData(const char16_t* iconName, const char16_t* tip) {
    NOTIFYICONDATAW& d = *data_;
    d = NOTIFYICONDATAW{};
    d.cbSize = NOTIFYICONDATAW_V3_SIZE;
    d.hWnd = window_;
    d.uID = kIconId;
    d.uFlags = NIF_MESSAGE;
    d.uCallbackMessage = kCallbackMessage;
    if (iconName) {
        d.uFlags |= NIF_ICON;
        AppModule* module = AppModule::getInstance();
        d.hIcon = LoadIconW(module ? module->getInstanceHandle() : nullptr, iconName);
    }
    if (tip) {
        d.uFlags |= NIF_TIP;
        const GP::String text = cutTip(tip);
        std::copy(text.begin(), text.end(), d.szTip);
    }
}

bool TrayIcon::show(EventTarget* target, const char16_t* iconName, const char16_t* tip) {
    if (window_) remove();
    target_ = target;
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = kClassName;
    classAtom_ = RegisterClassW(&wc);
    // A hidden top-level window rather than a message-only one: only top-level windows hear the
    // shell's broadcast that it has restarted, after which the icon must be added again.
    window_ = CreateWindowExW(0, kClassName, kWindowName, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    taskbarCreated_ = RegisterWindowMessageW(u"TaskbarCreated");
    fillData(iconName, tip);
    return Shell_NotifyIconW(NIM_ADD, data_.get()) != FALSE;
}

bool TrayIcon::update(const char16_t* iconName, const char16_t* tip) {
    fillData(iconName, tip);
    return Shell_NotifyIconW(NIM_MODIFY, data_.get()) != FALSE;
}

void TrayIcon::remove() {
    NOTIFYICONDATAW d{};
    d.cbSize = NOTIFYICONDATAW_V3_SIZE;
    d.hWnd = window_;
    d.uID = kIconId;
    d.uFlags = NIF_MESSAGE;
    d.uCallbackMessage = kCallbackMessage;
    Shell_NotifyIconW(NIM_DELETE, &d);
    if (window_) DestroyWindow(window_);
    if (classAtom_) UnregisterClassW(MAKEINTATOM(classAtom_), nullptr);
    window_ = nullptr;
    classAtom_ = 0;
}

void TrayIcon::onTaskbarCreated() {
    data_->hWnd = window_;
    Shell_NotifyIconW(NIM_ADD, data_.get());
}

void TrayIcon::clearMenu() {
    items_.clear();
    doubleClickCommand_ = 0;
    beforeMenuCommand_ = 0;
}

void TrayIcon::insert(int position, tMenuItem item, std::uint32_t parentId) {
    tMenuItem* parent = parentId ? findMenuItem(items_, parentId) : nullptr;
    std::vector<tMenuItem>& list = parent ? parent->children : items_;
    if (position < 0 || static_cast<size_t>(position) > list.size())
        list.push_back(std::move(item));
    else
        list.insert(list.begin() + position, std::move(item));
}

void TrayIcon::addMenuItem(int position, const char16_t* text, std::uint32_t commandId, std::uint32_t flags,
                           std::uint32_t parentId) {
    insert(position, tMenuItem{text ? text : u"", commandId, flags, false, {}}, parentId);
}

void TrayIcon::addMenuSeparator(int position, std::uint32_t parentId) {
    insert(position, tMenuItem{u"", 0, 0, true, {}}, parentId);
}

TrayIcon::tMenuItem* TrayIcon::findMenuItem(std::vector<tMenuItem>& list, std::uint32_t commandId) {
    for (tMenuItem& item : list) {
        if (item.commandId == commandId) return &item;
        if (tMenuItem* found = findMenuItem(item.children, commandId)) return found;
    }
    return nullptr;
}

void TrayIcon::buildPopup(HMenu& menu, const std::vector<tMenuItem>& list) const {
    for (const tMenuItem& item : list) {
        if (item.separator) {
            menu.insertSeparator(-1);
        } else if (!item.children.empty()) {
            PopupMenu sub;
            sub.create();
            buildPopup(sub, item.children);
            menu.insertSubMenu(-1, item.text.c_str(), sub);
            sub.release();  // the parent owns it now
        } else {
            std::uint32_t flags = item.flags;
            if (item.commandId == doubleClickCommand_) flags |= +eMenuItemFlags::Default;
            menu.insertItem(-1, item.text.c_str(), item.commandId, flags);
        }
    }
}

void TrayIcon::sendCommand(std::uint32_t id) {
    if (!id) return;
    std::uint32_t command = id;
    if (target_ && target_->dispatch(+eEvent::Command, &command, 0)) return;
    if (Application* app = Application::getInstance()) app->dispatch(+eEvent::Command, &command, 0);
}

void TrayIcon::onDoubleClick() {
    if (doubleClickCommand_) sendCommand(doubleClickCommand_);
}

void TrayIcon::onRightClick() {
    if (beforeMenuCommand_) sendCommand(beforeMenuCommand_);
    if (items_.empty()) return;
    PopupMenu menu;
    menu.create();
    buildPopup(menu, items_);
    POINT cursor;
    if (GetCursorPos(&cursor)) {
        // The menu closes when the user clicks elsewhere only while the tray window is in front;
        // the empty message afterwards lets the next click reach the menu's owner again.
        SetForegroundWindow(window_);
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.getHandle(), TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                             cursor.x, cursor.y, 0, window_, nullptr));
        PostMessageW(window_, WM_NULL, 0, 0);
        if (chosen) sendCommand(chosen);
    }
}

LRESULT CALLBACK TrayIcon::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TrayIcon& tray = getInstance();
    if (message == kCallbackMessage) {
        const auto mouse = static_cast<UINT>(lParam);
        if (mouse == WM_LBUTTONDBLCLK) tray.onDoubleClick();
        if (mouse == WM_RBUTTONUP) tray.onRightClick();
        return 1;
    }
    if (message == tray.taskbarCreated_ && message != 0 && window == tray.window_) {
        tray.onTaskbarCreated();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace QV::UIA
