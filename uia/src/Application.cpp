#include "QV/UIA/Application.h"

#include "DETAIL/HandOverWindow.h"
#include "QV/GP/CrashReport.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/TimerService.h"
#include "QV/UIA/Window.h"

#include <windows.h>

namespace QV::UIA {
namespace {

bool isPrivateMessage(UINT message) { return message >= WM_USER && message <= 0x7FFF; }

}  // namespace

void dispatchExceptionFilter() {
    if (GP::crashReportConfig().armed == 1) GP::unhandledExceptionFilter(nullptr);
}

Application::Application(std::int32_t hostKind)
    : hostKind(hostKind), timerService_(std::make_unique<TimerService>(*this)) {}

Application::~Application() {
    timerService_.reset();
    clearTimers();
    accelerators_.clear();
    name_.clear();
}

bool Application::dispatch(int event, void* data, std::intptr_t) {
    return handleWindowEvent(event, data, tWindowRef{mainWindow});
}

bool Application::handleEvent(int event, void* data, std::intptr_t) {
    if (event != +eEvent::Command || !data || *static_cast<std::uint32_t*>(data) != +eCommand::Exit) return false;
    bool mayClose = true;
    handleEvent(+eEvent::QueryClose, &mayClose, 0);
    if (!mayClose) return true;
    if (mainWindow) {
        mainWindow->destroyWindow();
        mainWindow = nullptr;
    }
    setQuit();
    // The Exit may be taken under a modal loop (a message box, a dialog, a menu): WM_QUIT ends
    // that loop, which posts it again for this one.
    PostQuitMessage(0);
    return true;
}

bool Application::onStartup() { return true; }

void Application::onShutdown(bool) {
    accelerators_.clear();
    if (firstTimer_) timerService_->stop();
}

void Application::onOpenURL(const char*) {}

void Application::reserved() {}

bool Application::handleWindowEvent(int event, void* data, tWindowRef sender) {
    return EventTarget::dispatch(event, data, reinterpret_cast<std::intptr_t>(sender.window));
}

Application* Application::getInstance() { return AppModule::getApplication(); }

void Application::setName(const char16_t* name) { name_ = name ? name : u""; }

void Application::setQuit() {
    if (!quitFlag) quitFlag = true;
}

bool Application::postExit() {
    timerService_->postCommand(+eCommand::Exit);
    return true;
}

void Application::setMenuBar(const HMenu& menu) {
    menuBar_ = HMenuBar(menu.getHandle());
    accelerators_.clear();
    collectAccelerators(*this, menu);
}

void Application::setAccelerator(std::uint32_t key, std::uint32_t commandId) { accelerators_[key] = commandId; }

std::uint32_t Application::findAcceleratorCommand(std::uint32_t key) const {
    auto it = accelerators_.find(key);
    if (it == accelerators_.end()) it = accelerators_.find(key & 0xFF01FFFF);
    return it == accelerators_.end() ? 0 : it->second;
}

void Application::runMessageLoop() {
    MSG msg;
    // GetMessageW answers -1 when it fails: that ends the loop like WM_QUIT instead of being
    // dispatched as a message.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (isPrivateMessage(msg.message)) runTimerCatchUp();
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (quitFlag) PostQuitMessage(0);
    }
    HWND& handOver = DETAIL::handOverWindow();
    if (handOver) {
        DestroyWindow(handOver);
        handOver = nullptr;
    }
}

std::uint32_t getModifierState() {
    const auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    std::uint32_t state = 0;
    if (down(VK_SHIFT)) state |= +eModifier::Shift;
    if (down(VK_CONTROL)) state |= +eModifier::Control;
    if (down(VK_MENU)) state |= +eModifier::Alt;
    if (!state) return 0;
    if (down(VK_LWIN) || down(VK_RWIN)) state |= +eModifier::Win;
    Application* app = Application::getInstance();
    if (app && app->hostKind == 8 && (GetAsyncKeyState(VK_MENU) & 0x8000)) state |= +eModifier::Alt;
    return state;
}

}  // namespace QV::UIA
