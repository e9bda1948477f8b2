#pragma once
// The library's handle on one registry key under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, in a
// chosen view, or on a merged read-only view over the user's and the machine's keys. All keys of
// the process share the registry lock, which exists between Init_GP and Deinit_GP.
#include "QV/GP/String.h"

#include <windows.h>

#include <cstdint>

namespace QV::GP {

class RegistryKey {
public:
    enum eOpenFlags : std::uint32_t {
        Read = 0x01,
        Write = 0x02,
        Create = 0x04,
        CurrentUser = 0x08,
        LocalMachine = 0x10,
        Elevated = 0x20,
        View32 = 0x40,
        Merged = 0x80,
        MergedSkipUser = 0x100,
    };
    enum eRootKind : std::int32_t { User = 0, Machine64 = 1, Machine32 = 2, NoRoot = 3 };

    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool open(const String& path, std::uint32_t flags);
    void close();
    void release();
    void flush();

    bool getString(const char* name, String& value);
    bool getDword(const char16_t* name, std::uint32_t& value);
    bool getBool(const char* name, bool& value);
    bool valueExists(const char16_t* name);
    bool setString(const char* name, const String& value);
    bool setBool(const char* name, bool value);
    bool deleteValue(const char16_t* name);

    std::uint32_t getFlags() const { return flags_; }
    eRootKind getRootKind() const { return rootKind_; }
    bool isOpen() const { return handle_ != nullptr || viaHelper_; }
    // The key path split at its last backslash, as the elevated helper selects it.
    const String& getParentPath() const { return parentPath_; }
    const String& getLeafName() const { return leafName_; }

private:
    bool openMerged();
    // Opens (or creates) the key at path_ under root; on success rootKind_ becomes kind.
    bool openUnder(HKEY root, REGSAM access, eRootKind kind, bool create);
    int openHandles(HKEY* handles) const;  // the handles to read from, in order

    String path_;
    String parentPath_;
    String leafName_;
    HKEY handle_ = nullptr;
    HKEY root_ = nullptr;
    std::uint32_t flags_ = 0;
    eRootKind rootKind_ = NoRoot;
    bool viaHelper_ = false;
    HKEY mergedKeys_[3] = {};
};

}  // namespace QV::GP
