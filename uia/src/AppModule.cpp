#include "QV/UIA/AppModule.h"

#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/Init.h"
#include "QV/GP/MessageCatalog.h"
#include "QV/GP/ResourceStream.h"
#include "QV/GP/SettingsProvider.h"
#include "QV/GP/TextConversion.h"
#include "QV/UIA/Application.h"

#include <shellapi.h>
#include <windows.h>
#include <winver.h>

#include <memory>
#include <vector>

namespace QV::UIA {
namespace {

struct ModuleState {
    AppModule* global = nullptr;
    AppModule* main = nullptr;
    OSModule* first = nullptr;
    OSModule* last = nullptr;
};

ModuleState& modules() {
    static ModuleState state;
    return state;
}

void link(OSModule* module) {
    ModuleState& s = modules();
    module->previousModule = s.last;
    module->nextModule = nullptr;
    (s.last ? s.last->nextModule : s.first) = module;
    s.last = module;
}

void unlink(OSModule* module) {
    ModuleState& s = modules();
    (module->previousModule ? module->previousModule->nextModule : s.first) = module->nextModule;
    (module->nextModule ? module->nextModule->previousModule : s.last) = module->previousModule;
    module->previousModule = module->nextModule = nullptr;
}

bool shellSucceeded(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

}  // namespace

OSModule::~OSModule() = default;

bool OSModule::useLocaleSetting() { return false; }

std::string OSModule::getLocale(bool useSetting) {
    if (!useSetting) return {};
    GP::String value;
    if (!GP::getSetting("Locale", "", value, 2)) return {};
    return GP::wideToUtf8(value.c_str());
}

AppModule::AppModule() {
    if (!modules().global) modules().global = this;
}

AppModule::~AppModule() {
    if (application_) deleteApplication();
    instance_ = nullptr;
    started_ = false;
    modulePath_.clear();
    ModuleState& s = modules();
    if (s.main == this) {
        unlink(this);
        s.main = nullptr;
    }
    if (s.global == this) s.global = nullptr;
}

AppModule* AppModule::getInstance() { return modules().global; }

Application* AppModule::getApplication() {
    AppModule* main = modules().main;
    return main ? main->application_ : nullptr;
}

bool AppModule::setApplication(Application* application) {
    if (application_ || !application) return false;
    application_ = application;
    application->module_ = this;
    const bool started = application->onStartup();
    if (!started) application->onShutdown(false);
    return started;
}

Application* AppModule::detachApplication() {
    Application* application = application_;
    if (!application) return nullptr;
    application->onShutdown(startResult_);
    application->module_ = nullptr;
    application_ = nullptr;
    return application;
}

void AppModule::deleteApplication() { delete detachApplication(); }

GP::ResourceStream* AppModule::loadResource(int id, const char* typeName, int byteOrder) {
    auto stream = std::make_unique<GP::ResourceStream>();
    if (!stream->open(instance_, id, typeName)) return nullptr;
    stream->setByteOrder(byteOrder);
    return stream.release();
}

bool AppModule::getFileVersion(GP::String& version) {
    const GP::String& path = modulePath_.getFullPath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size) {
        std::vector<BYTE> block(size + 1);
        void* value = nullptr;
        UINT length = 0;
        if (GetFileVersionInfoW(path.c_str(), 0, size, block.data()) &&
            VerQueryValueA(block.data(), "\\StringFileInfo\\000004b0\\FileVersion", &value, &length) && length > 1) {
            version = GP::widen(static_cast<const char*>(value), length - 1);
            return true;
        }
    }
    version = u"?.??.???";
    return false;
}

bool AppModule::openURL(const char* url) {
    if (!url) return false;
    if (application_) application_->onOpenURL(url);
    return shellSucceeded(ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL));
}

ResourceMap& ResourceMap::instance() {
    static ResourceMap map;
    return map;
}

void startModule(HINSTANCE instance) {
    AppModule* module = AppModule::getInstance();
    if (!module) return;
    if (!instance) {
        module->instance_ = nullptr;
        module->started_ = false;
        module->modulePath_.clear();
        return;
    }
    module->instance_ = instance;
    module->started_ = true;
    const bool useSetting = module->useLocaleSetting();
    const std::string locale = module->getLocale(useSetting);
    GP::setUILanguage(instance, locale.empty() ? nullptr : locale.c_str());
    GP::FileTypeRegistry::init();
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(instance, path, MAX_PATH);
    module->modulePath_.setPath(path);
}

bool initModule() {
    AppModule* module = AppModule::getInstance();
    if (!module) return false;
    ModuleState& s = modules();
    if (!s.main) {
        s.main = module;
        link(module);
    }
    GP::allocateTlsSlot();
    module->startResult_ = module->initialize();
    return module->startResult_;
}

void runApplication() {
    if (Application* app = AppModule::getApplication()) app->runMessageLoop();
}

void exitModule() {
    AppModule* module = AppModule::getInstance();
    if (!module) return;
    module->terminate(module->startResult_);
    ResourceMap& map = ResourceMap::instance();
    if (!map.entries.empty()) map.entries.clear();
    ModuleState& s = modules();
    if (s.main == module) {
        unlink(module);
        s.main = nullptr;
    }
}

void runModule() {
    runGuarded([] {
        if (initModule()) runApplication();
        exitModule();
    });
}

bool openDocument(const GP::FilePath& path) {
    const GP::String& text = path.getFullPath();
    if (text.empty()) return false;
    HINSTANCE result = ShellExecuteW(nullptr, u"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const auto code = reinterpret_cast<INT_PTR>(result);
    if (code == SE_ERR_NOASSOC || code == SE_ERR_ASSOCINCOMPLETE) {
        // Offer the choice of a program. The system's own rundll32.exe is named by its full
        // path, so that no program of that name in the current folder runs in its place.
        WCHAR folder[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        const GP::String program = GP::String(folder, length < MAX_PATH ? length : 0) + u"\\rundll32.exe";
        const GP::String parameters = u"shell32.dll,OpenAs_RunDLL " + text;
        result = ShellExecuteW(nullptr, nullptr, program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    }
    return shellSucceeded(result);
}

}  // namespace QV::UIA
