#pragma once
// A modal dialog: a window run by the system's dialog manager from a template built from the
// same creation description as other windows (without controls: its users fill the client area
// themselves). Its own modal loop serves timers and the program's other windows while it runs.
#include "QV/UIA/Window.h"

#include <cstdint>

namespace QV::UIA {

class Dialog : public WindowBase {
public:
    enum ePermission : std::uint32_t { MayClose = 1, MayCancel = 2 };

    Dialog() = default;
    // A dialog whose window still exists destroys it first, so that no message of the window
    // reaches a dialog that is gone; its modal run then ends.
    ~Dialog() override;

    // WindowCloseRequest answers may-close with MayClose, DialogCancel may-cancel with
    // MayCancel; every other event is unhandled.
    bool handleEvent(int event, void* data, std::intptr_t extra) override;

    // Creates the dialog's window and runs it until it ends; true when it ran. False when another
    // dialog is being created, when no owner window is found (the parent's window, else a window
    // of this thread) or when the dialog manager failed. The dialog may be deleted while it
    // runs (auto-deletion, or by a handler): runModal touches nothing of it after the run.
    bool runModal(const WindowParams& params);
    // Ends the running dialog with the result 1.
    void endModal();

    std::uint32_t permissions = MayClose | MayCancel;
    std::int32_t result = -1;
};

}  // namespace QV::UIA
