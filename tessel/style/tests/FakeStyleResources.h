#pragma once
// Style sheets by name from memory, a skin folder of the test's choosing, and fonts and
// pictures as numbered tokens that record what was asked for.
#include "QV/GP/MemoryStorage.h"
#include "QV/GP/Stream.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleResources.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::Tessel::Testing {

// A stream over its own copy of some bytes.
class MemoryStream : public GP::Stream {
public:
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {
        storage_.setBuffer(bytes_.data(), bytes_.size());
        setStorage(&storage_);
    }

private:
    std::string bytes_;
    GP::MemoryStorage storage_;
};

class FakeStyleResources : public StyleResources {
public:
    std::shared_ptr<GP::Stream> openStyleSheet(const std::string& name) override {
        opened.push_back(name);
        const auto found = sheets.find(name);
        if (found == sheets.end()) return nullptr;
        return std::make_shared<MemoryStream>(found->second);
    }
    // Sheets in skinSheets stand for skin files, those in sheets for the program's resources.
    tSheetStream findStyleSheet(const std::string& name, eSheetSearch search) override {
        const auto skin = skinSheets.find(name);
        if (search == eSheetSearch::SkinFirst && skin != skinSheets.end())
            return {std::make_shared<MemoryStream>(skin->second), u"skin\\" + GP::widen(name), true};
        return {openStyleSheet(name), GP::widen(name) + u" (built-in)", false};
    }
    void reportSkinProblem(const GP::String& file, const GP::String& reason) override {
        reports.push_back(file + u": " + reason);
    }
    GP::String getSkinFolder() const override { return skinFolder; }
    UIA::Picture* getPicture(const std::string& name, const tPictureRequest& properties) override {
        if (name == "missing.png") return nullptr;
        pictures.push_back({name, properties});
        return reinterpret_cast<UIA::Picture*>(pictures.size());
    }
    UIA::Font* getFont(const tFontRequest& description) override {
        fonts.push_back(description);
        return reinterpret_cast<UIA::Font*>(fonts.size());
    }
    // The request behind a token that getPicture or getFont gave.
    const std::pair<std::string, tPictureRequest>& picture(const UIA::Picture* token) const {
        return pictures.at(reinterpret_cast<std::size_t>(token) - 1);
    }
    const tFontRequest& font(const UIA::Font* token) const { return fonts.at(reinterpret_cast<std::size_t>(token) - 1); }

    std::map<std::string, std::string> sheets;
    std::map<std::string, std::string> skinSheets;
    std::vector<GP::String> reports;
    GP::String skinFolder;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, tPictureRequest>> pictures;
    std::vector<tFontRequest> fonts;
};

}  // namespace QV::Tessel::Testing
