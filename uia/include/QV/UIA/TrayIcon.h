#pragma once
// The program's icon in the notification area: a context menu built from a model when the right
// button is released on it, and Command events for menu choices and a left double-click. One per
// process; a hidden window of its own receives the shell's callback messages.
#include "QV/GP/String.h"
#include "QV/UIA/Menu.h"

#include <windef.h>

#include <cstdint>
#include <memory>
#include <vector>

struct _NOTIFYICONDATAW;

namespace QV::UIA {

class EventTarget;

class TrayIcon {
public:
    struct tMenuItem {
        GP::String text;
        std::uint32_t commandId = 0;
        std::uint32_t flags = 0;  // eMenuItemFlags
        bool separator = false;
        std::vector<tMenuItem> children;  // not empty: a sub-menu
    };

    // The callback message of the icon, and its id.
    static constexpr UINT kCallbackMessage = 0x8002;
    static constexpr UINT kIconId = 1;

    static TrayIcon& getInstance();

    // Keeps the target, creates the tray window and adds the icon; the shell's answer. A null
    // icon name or tip leaves that part out.
    bool show(EventTarget* target, const char16_t* iconName, const char16_t* tip);
    bool update(const char16_t* iconName, const char16_t* tip);
    // Takes the icon away and destroys the tray window.
    void remove();

    void setDoubleClickCommand(std::uint32_t id) { doubleClickCommand_ = id; }
    void setBeforeMenuCommand(std::uint32_t id) { beforeMenuCommand_ = id; }
    std::uint32_t getDoubleClickCommand() const { return doubleClickCommand_; }
    std::uint32_t getBeforeMenuCommand() const { return beforeMenuCommand_; }

    // The model. Positions are zero-based and -1 appends (so does a position past the end); a
    // parent id of 0, or one that names no item, means the top level.
    void clearMenu();
    void addMenuItem(int position, const char16_t* text, std::uint32_t commandId, std::uint32_t flags,
                     std::uint32_t parentId);
    void addMenuSeparator(int position, std::uint32_t parentId);
    const std::vector<tMenuItem>& getItems() const { return items_; }
    // Depth first: an item's children are searched before the next item.
    static tMenuItem* findMenuItem(std::vector<tMenuItem>& list, std::uint32_t commandId);
    // Fills a pop-up menu; the double-click command's item is marked as the default one.
    void buildPopup(HMenu& menu, const std::vector<tMenuItem>& list) const;

    // Command (1200) to the target, else to the application; id 0 sends nothing.
    void sendCommand(std::uint32_t id);
    void onDoubleClick();
    void onRightClick();

    HWND getWindow() const { return window_; }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    TrayIcon();
    ~TrayIcon();
    void fillData(const char16_t* iconName, const char16_t* tip);
    void insert(int position, tMenuItem item, std::uint32_t parentId);
    void onTaskbarCreated();

    std::vector<tMenuItem> items_;
    EventTarget* target_ = nullptr;
    std::uint32_t doubleClickCommand_ = 0;
    std::uint32_t beforeMenuCommand_ = 0;
    HWND window_ = nullptr;
    ATOM classAtom_ = 0;
    UINT taskbarCreated_ = 0;
    // What the shell was last given, so that the icon can be added again when the shell restarts.
    std::unique_ptr<_NOTIFYICONDATAW> data_;
};

}  // namespace QV::UIA
