#pragma once
// The process-wide list of file types and groups. Init_GP builds the sixteen built-in types; a
// program adds its own inside a registration window and removes them again by the scope the
// window returned. Main thread only, without locks.
#include "QV/GP/FileType.h"

#include <cstdint>

namespace QV::GP {

class FileTypeRegistry {
public:
    struct tScope {
        std::int32_t level = -1;
        std::int32_t typeCount = -1;
        std::int32_t groupCount = -1;
        bool operator==(const tScope& o) const {
            return level == o.level && typeCount == o.typeCount && groupCount == o.groupCount;
        }
    };

    // Indexes of the predefined table that other code names.
    enum ePredefined { CatchAll = 0, Directory = 1, Volume = 2, PredefinedCount = 16 };

    static bool init();
    static void shutdown();

    static tScope beginRegistration();
    static FileType* registerType(const String& name, const String& pluralName, const String& extension,
                                  std::uint32_t typeCode);
    static FileTypeGroup* createGroup(const String& name, const String& pluralName);
    static void addExtension(FileType* type, const String& extension);
    static void endRegistration(const tScope& scope);
    static void unregisterScope(const tScope& scope);

    // The type that claims the extension (without dot, any letter case); none when two
    // extensions claim it; the catch-all type when none does.
    static FileType* lookupByExtension(const String& extension);
    static FileType* getPredefinedType(int index);
    static FileTypeGroup* getCatchAllGroup();
    static std::int32_t getLevel();
};

}  // namespace QV::GP
