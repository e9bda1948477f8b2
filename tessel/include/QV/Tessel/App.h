#pragma once
// The application base of programs built on the widget library; it adds nothing to the UI
// abstraction's application.
#include "QV/UIA/Application.h"

namespace QV::Tessel {

class App : public UIA::Application {
public:
    using UIA::Application::Application;
};

}  // namespace QV::Tessel
