#pragma once
// The library started with a module of the test program and a skin folder beside it, the program
// placed in the test process's own temporary folder: the skin the tests write is theirs alone,
// whoever built the program.
#include "TesselFixture.h"

#include "QV/GP/Stream.h"
#include "QV/GP/TextConversion.h"
#include "QV/UIA/AppModule.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tessel_test {

// A module of the test program, a skin folder beside it and files written into it.
class SkinTest : public TesselTest {
protected:
    class Module : public UIA::AppModule {
    public:
        bool initialize() override { return true; }
        void terminate(bool) override {}
        void placeProgram(const std::filesystem::path& program) {
            std::string path = "Z:" + program.string();
            std::replace(path.begin(), path.end(), '/', '\\');
            modulePath_.setPath(GP::widen(path));
        }
    };

    void SetUp() override {
        TesselTest::SetUp();
        UIA::startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
        const std::filesystem::path program = std::filesystem::temp_directory_path() / "program" / "tessel_tests";
        module.placeProgram(program);
        skin = program.parent_path() / "skin";
        // Each test case writes its own file names, so that parallel runs do not meet.
        prefix = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        log = std::tmpfile();
        getLibraryContext()->getSkinReporter().setLogFile(log);
    }
    void TearDown() override {
        setSkinFolderEnabled(false);
        for (const auto& file : written) std::filesystem::remove_all(file);
        TesselTest::TearDown();
        std::fclose(log);
    }
    // The lines told so far, without their time stamps ("2026-12-15 07:30:00 ").
    std::vector<std::string> reported() {
        std::fflush(log);
        std::rewind(log);
        std::vector<std::string> lines;
        char line[1024];
        while (std::fgets(line, sizeof line, log)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text.size() > 20 ? text.substr(20) : text);
        }
        std::fseek(log, 0, SEEK_END);
        return lines;
    }
    // Where the skin file of that name and kind is, as reports name it: as its user knows it.
    std::string skinPath(const char* folder, const std::string& name) const { return (skin / folder / name).string(); }
    // A folder in a file's place.
    std::string makeFolder(const char* folder, const std::string& name) {
        std::filesystem::create_directories(skin / folder / name);
        written.push_back(skin / folder / name);
        return name;
    }
    std::string write(const char* folder, const std::string& name, const std::string& content) {
        const auto path = skin / folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        written.push_back(path);
        return name;
    }
    static std::string read(const std::shared_ptr<GP::Stream>& stream) {
        if (!stream) return "<none>";
        char buffer[64] = {};
        const auto count = stream->read(buffer, sizeof buffer);
        return std::string(buffer, static_cast<std::size_t>(count));
    }
    std::string open(const std::string& name, LibraryContext::eResourceKind kind) {
        return read(getLibraryContext()->openSkinResource(name.data(), name.size(), kind));
    }

    Module module;
    std::filesystem::path skin;
    std::string prefix;
    std::vector<std::filesystem::path> written;
    std::FILE* log = nullptr;
};

}  // namespace tessel_test
