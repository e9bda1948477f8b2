#pragma once
// The process's application module: holds the instance handle and the module path, starts and
// stops the libraries through its initialize and terminate, attaches the one application object
// and runs it; and its small services (file version, resources as streams, the shell).
#include "QV/GP/FilePath.h"
#include "QV/GP/String.h"

#include <windef.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QV::GP {
class ResourceStream;
}

namespace QV::UIA {

class Application;

class OSModule {
public:
    OSModule() = default;
    OSModule(const OSModule&) = delete;
    OSModule& operator=(const OSModule&) = delete;
    virtual ~OSModule();
    // Slot 1: whether getLocale consults the library setting "Locale".
    virtual bool useLocaleSetting();
    // Slot 2: the "Locale" setting in UTF-8 with useSetting, else empty.
    virtual std::string getLocale(bool useSetting);

    HINSTANCE getInstanceHandle() const { return instance_; }
    bool isStarted() const { return started_; }
    const GP::FilePath& getModulePath() const { return modulePath_; }

    // Links of the module list.
    OSModule* previousModule = nullptr;
    OSModule* nextModule = nullptr;

protected:
    friend void startModule(HINSTANCE instance);
    HINSTANCE instance_ = nullptr;
    bool started_ = false;
    GP::FilePath modulePath_;
};

class AppModule : public OSModule {
public:
    // The first module constructed becomes the global module.
    AppModule();
    // Detaches and deletes an application still attached, then forgets the instance.
    ~AppModule() override;

    // Slot 3: starts the libraries and attaches the application; the result is the start result.
    virtual bool initialize() = 0;
    // Slot 4: deletes the application and stops the libraries.
    virtual void terminate(bool startResult) = 0;

    static AppModule* getInstance();
    // The application attached to the main module (null before initModule linked one).
    static Application* getApplication();

    // Refused while one is attached; otherwise attaches it and runs its start-up hook, whose
    // result is returned (a failed hook has the shut-down hook run at once with false).
    bool setApplication(Application* application);
    // Runs the shut-down hook with the start result and hands the application back.
    Application* detachApplication();
    void deleteApplication();
    bool hasApplication() const { return application_ != nullptr; }

    // A resource of the module as a stream in the given byte order; null when it cannot be
    // opened. The caller owns the stream.
    GP::ResourceStream* loadResource(int id, const char* typeName, int byteOrder);
    // The FileVersion of the module's version block; "?.??.???" and false without one.
    bool getFileVersion(GP::String& version);
    // The application sees the URL first; then the shell opens it.
    bool openURL(const char* url);

    bool getStartResult() const { return startResult_; }

private:
    friend bool initModule();
    friend void exitModule();
    bool startResult_ = false;
    Application* application_ = nullptr;
};

// Process-wide map of resources, emptied at module exit; nothing in this system fills it.
class ResourceMap {
public:
    virtual ~ResourceMap() = default;
    static ResourceMap& instance();
    std::map<std::u16string, std::map<std::u16string, std::u16string>> entries;
};

// The program entry: startModule with the instance handle, then runModule.
void startModule(HINSTANCE instance);
void runModule();
bool initModule();
void runApplication();
void exitModule();

// Opens a document with its program, or offers the choice of one when its type has none.
bool openDocument(const GP::FilePath& path);

}  // namespace QV::UIA
