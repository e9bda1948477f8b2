#include "QV/GP/FileTypeRegistry.h"

#include "QV/GP/Translator.h"

#include <windows.h>

#include <memory>

namespace QV::GP {

namespace {

struct tState {
    bool initialised = false;
    std::vector<std::unique_ptr<FileTypeGroup>> groups;
    std::vector<std::unique_ptr<FileType>> types;
    std::int32_t level = 0;
    std::int32_t windowTypes = -1;
    std::int32_t windowGroups = -1;
    FileTypeRegistry::tScope builtInScope;
    FileType* predefined[FileTypeRegistry::PredefinedCount] = {};
    FileTypeGroup* catchAllGroup = nullptr;
    std::int32_t builtInTypes = 0;
    std::int32_t builtInGroups = 0;
};

tState& state() {
    static tState s;
    return s;
}

bool windowOpen() { return state().windowTypes >= 0; }

// The built-in names pass through the library's translator.
const String& libText(const char* key) { return Translator::lib().translate(key); }

struct tBuiltIn {
    const char* name;
    const char* plural;
    std::vector<const char*> extensions;
};

const tBuiltIn builtIns[FileTypeRegistry::PredefinedCount] = {
    {"Unknown", "All Files", {"*"}},
    {"Directory", "Directories", {"*"}},
    {"Volume", "Volumes", {"*"}},
    {"WAV File", "WAV Files", {"wav"}},
    {"AIFF File", "AIFF Files", {"aif", "aiff"}},
    {"SD2 File", "SD2 Files", {"sd2"}},
    {"MIDI File", "MIDI Files", {"mid"}},
    {"Executable File", "Executable Files", {"exe", "com"}},
    {"Dynamic Link Library", "Dynamic Link Libraries", {"dll"}},
    {"GIF File", "GIF Files", {"gif"}},
    {"Bitmap File", "Bitmap Files", {"bmp"}},
    {"Picture File", "Picture Files", {"pic"}},
    {"JPEG File", "JPEG Files", {"jpeg", "jpg", "jpe", "jfif", "jif"}},
    {"PNG File", "PNG Files", {"png"}},
    {"True Type Font", "True Type Fonts", {"ttf"}},
    {"XML File", "XML Files", {"xml"}},
};

struct tFurtherGroup {
    const char* name;
    const char* plural;
    std::vector<int> members;
};

const tFurtherGroup furtherGroups[] = {
    {"Audio File", "Audio Files", {3, 4}},
    {"Sample File", "Sample Files", {}},
    {"Bitmap File", "Bitmap Files", {}},
    {"Midi Sequence", "Midi Sequences", {6}},
};

bool sameExtension(const String& a, const String& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

bool FileTypeRegistry::init() {
    tState& s = state();
    if (s.initialised) return true;
    s.initialised = true;
    s.builtInScope = beginRegistration();
    for (int i = 0; i < PredefinedCount; ++i) {
        const tBuiltIn& b = builtIns[i];
        FileType* type = registerType(libText(b.name), libText(b.plural), libText(b.extensions[0]), 0);
        for (std::size_t e = 1; e < b.extensions.size(); ++e) addExtension(type, libText(b.extensions[e]));
        s.predefined[i] = type;
    }
    s.catchAllGroup = s.predefined[CatchAll]->group;
    for (const tFurtherGroup& g : furtherGroups) {
        FileTypeGroup* group = createGroup(libText(g.name), libText(g.plural));
        for (int member : g.members) group->members.push_back(s.predefined[member]);
    }
    endRegistration(s.builtInScope);
    s.builtInTypes = static_cast<std::int32_t>(s.types.size());
    s.builtInGroups = static_cast<std::int32_t>(s.groups.size());
    return true;
}

void FileTypeRegistry::shutdown() {
    tState& s = state();
    if (!s.initialised) return;
    unregisterScope(s.builtInScope);
    s.builtInScope = tScope{};
    // Entries of scopes still registered are dropped without being deleted: path objects that
    // outlive the library may still point at them.
    for (auto& type : s.types) type.release();
    for (auto& group : s.groups) group.release();
    s.types.clear();
    s.groups.clear();
    std::fill(std::begin(s.predefined), std::end(s.predefined), nullptr);
    s.catchAllGroup = nullptr;
    s.builtInTypes = s.builtInGroups = 0;
    // The lists are empty now, so no scope taken before is valid; a later init starts afresh.
    s.level = 0;
    s.windowTypes = s.windowGroups = -1;
    s.initialised = false;
}

FileTypeRegistry::tScope FileTypeRegistry::beginRegistration() {
    tState& s = state();
    if (windowOpen()) return tScope{};
    tScope scope{s.level, static_cast<std::int32_t>(s.types.size()), static_cast<std::int32_t>(s.groups.size())};
    ++s.level;
    s.windowTypes = scope.typeCount;
    s.windowGroups = scope.groupCount;
    return scope;
}

FileType* FileTypeRegistry::registerType(const String& name, const String& pluralName, const String& extension,
                                         std::uint32_t) {
    tState& s = state();
    if (!s.initialised || !windowOpen()) return nullptr;
    FileTypeGroup* group = createGroup(name, pluralName);
    auto type = std::make_unique<FileType>();
    type->name = name;
    type->pluralName = pluralName;
    type->group = group;
    FileType* raw = type.get();
    s.types.push_back(std::move(type));
    addExtension(raw, extension);
    group->members.push_back(raw);
    return raw;
}

FileTypeGroup* FileTypeRegistry::createGroup(const String& name, const String& pluralName) {
    if (!windowOpen()) return nullptr;
    auto group = std::make_unique<FileTypeGroup>();
    group->name = name;
    group->pluralName = pluralName;
    state().groups.push_back(std::move(group));
    return state().groups.back().get();
}

void FileTypeRegistry::addExtension(FileType* type, const String& extension) {
    if (type) type->extensions.push_back(extension);
}

void FileTypeRegistry::endRegistration(const tScope& scope) {
    tState& s = state();
    if (scope.level < 0 || s.windowTypes != scope.typeCount || s.windowGroups != scope.groupCount ||
        s.level != scope.level + 1)
        return;
    s.windowTypes = s.windowGroups = -1;
}

void FileTypeRegistry::unregisterScope(const tScope& scope) {
    tState& s = state();
    if (scope.level < 0 || windowOpen() || s.level <= 0 || s.level != scope.level + 1 || scope.typeCount < 0 ||
        scope.groupCount < 0)
        return;
    if (static_cast<std::size_t>(scope.groupCount) < s.groups.size()) s.groups.resize(scope.groupCount);
    if (static_cast<std::size_t>(scope.typeCount) < s.types.size()) s.types.resize(scope.typeCount);
    --s.level;
}

FileType* FileTypeRegistry::lookupByExtension(const String& extension) {
    FileType* found = nullptr;
    for (auto& type : state().types) {
        for (const String& e : type->extensions) {
            if (!sameExtension(e, extension)) continue;
            if (found) return nullptr;  // claimed twice: ambiguous
            found = type.get();
        }
    }
    return found ? found : getPredefinedType(CatchAll);
}

FileType* FileTypeRegistry::getPredefinedType(int index) {
    return index >= 0 && index < PredefinedCount ? state().predefined[index] : nullptr;
}

FileTypeGroup* FileTypeRegistry::getCatchAllGroup() { return state().catchAllGroup; }

std::int32_t FileTypeRegistry::getLevel() { return state().level; }

}  // namespace QV::GP
