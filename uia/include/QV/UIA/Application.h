#pragma once
// The application object: receiver of last resort for events, owner of the timer entries, the
// menu bar and the keyboard accelerators, and the runner of the one UI thread's message loop.
#include "QV/GP/String.h"
#include "QV/UIA/EventTarget.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Menu.h"

#include <cstdint>
#include <map>
#include <memory>

namespace QV::UIA {

class AppModule;
class CommandLineInfo;
class TimerService;
class WindowBase;

enum class eCommand : std::uint32_t { Exit = 30002, ZoomWindow = 30301, ShowToolbar = 30311 };
constexpr std::uint32_t operator+(eCommand c) { return static_cast<std::uint32_t>(c); }

class Application : public EventTarget {
public:
    // One timer entry; the list is ordered by descending priority.
    struct tTimer {
        tTimer* previous = nullptr;
        tTimer* next = nullptr;
        std::uint32_t period = 0;  // ms
        std::int32_t remaining = 0;
        std::int32_t priority = 0;
        EventTarget* target = nullptr;
        std::uint32_t busy = 0;
        bool finished = false;
    };

    // hostKind 1 turns keys into menu commands, 8 adds Alt from the asynchronous key state; 2, 3,
    // 5, 7 and 8 refuse the second-instance hand-over. The control panel uses 0.
    explicit Application(std::int32_t hostKind = 0);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application() override;

    // Slot 1: handleWindowEvent with the main window as sender; extra is not passed on.
    bool dispatch(int event, void* data, std::intptr_t extra) override;
    // Slot 2: the Exit road (Command 30002); everything else is unhandled.
    bool handleEvent(int event, void* data, std::intptr_t extra) override;
    // Slot 3: run when the module attaches the application.
    virtual bool onStartup();
    // Slot 4: clears the accelerators and stops the thread timer while entries remain.
    virtual void onShutdown(bool startResult);
    // Slot 5: sees a URL before the module opens it.
    virtual void onOpenURL(const char* url);
    // Slot 6: reserved; nothing calls it.
    virtual void reserved();
    // Slot 7: events that reach the application from a window; EventTarget::dispatch with the
    // sender as extra.
    virtual bool handleWindowEvent(int event, void* data, tWindowRef sender);

    // The application attached to the main module, or null.
    static Application* getInstance();

    void setName(const char16_t* name);
    const GP::String& getName() const { return name_; }
    void setQuit();
    // Posts the Exit command to the main window; true even when there is none.
    bool postExit();
    std::uint32_t getTimerPeriod() const { return basePeriod; }
    HMenuBar& getMenuBar() { return menuBar_; }
    // The menu becomes the application menu; the accelerators are refilled from its items.
    void setMenuBar(const HMenu& menu);
    void setAccelerator(std::uint32_t key, std::uint32_t commandId);
    // The command of a key, else of the key without the keypad bit; 0 when neither exists.
    std::uint32_t findAcceleratorCommand(std::uint32_t key) const;
    void clearAccelerators() { accelerators_.clear(); }

    void runMessageLoop();

    // Each argument of the command line after the program's name goes to info in turn; nothing
    // when the command line cannot be split.
    void parseCommandLine(CommandLineInfo& info);
    // True when this process goes on as the running instance. False when another instance runs
    // and has been handed the first argument (when it names an existing file or folder) and
    // brought to the front: the caller then ends. Mode 1 lets a second instance started without
    // arguments go on as well.
    bool checkSingleInstance(const char16_t* uniqueName, int mode);

    // Timer entries (see TimerService.h for startTimer and stopTimer).
    tTimer* addTimer(EventTarget* target, std::uint32_t period, std::int32_t priority);
    void removeTimer(tTimer* entry);
    void onTimerTick();
    void clearTimers();
    const tTimer* firstTimer() const { return firstTimer_; }

    TimerService& timerService() { return *timerService_; }
    AppModule* getModule() const { return module_; }

    const std::int32_t hostKind;
    const std::uint32_t basePeriod = 40;
    WindowBase* mainWindow = nullptr;
    bool quitFlag = false;

private:
    friend class AppModule;
    void advance(tTimer* entry, std::uint32_t elapsed);

    std::unique_ptr<TimerService> timerService_;
    AppModule* module_ = nullptr;
    GP::String name_;
    HMenuBar menuBar_;
    std::map<std::uint32_t, std::uint32_t> accelerators_;
    tTimer* firstTimer_ = nullptr;
    tTimer* lastTimer_ = nullptr;
};

// The modifier bits now held: Shift, Control and Alt from the key state; Win only with one of
// them; with hostKind 8 also Alt from the asynchronous state.
std::uint32_t getModifierState();

// Hands an exception on its way out of a guarded call to the crash reporter, when it is armed;
// the exception always passes on unchanged.
void dispatchExceptionFilter();

// Runs fn inside the library's exception guard (module run, timer ticks, window events).
template <class Fn>
auto runGuarded(Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        dispatchExceptionFilter();
        throw;
    }
}

}  // namespace QV::UIA
