#pragma once
// A presenter without a display, so that menu loops and message boxes run as on one while the
// test stays headless: it keeps what the menu loop asked it to show and lets the test move the
// pointer as the display would.
#include "user32/Presenter.h"

#include <functional>
#include <vector>

class FakePresenter : public platform::user32::Presenter {
public:
    using tMenuPicture = platform::user32::tMenuPicture;
    using tMenuInput = platform::user32::tMenuInput;

    void update(platform::user32::tWindowView) override {}
    void remove(HWND) override {}
    void flush() override {}
    unsigned long xWindowOf(HWND) override { return 0; }
    void updateTray(platform::user32::tTrayView) override {}
    void removeTray(HWND, UINT) override {}
    unsigned long xTrayWindowOf(HWND, UINT) override { return 0; }
    void showMenus(tMenuPicture picture, std::function<void(const tMenuInput&)> input) override {
        pictures.push_back(std::move(picture));
        input_ = std::move(input);
    }
    unsigned long xPopupWindow() override { return 0; }
    SIZE screenSize() override { return SIZE{1920, 1080}; }
    unsigned long requestCount() override { return 0; }

    // The pointer on the display while a loop runs, in screen coordinates.
    void pointer(tMenuInput::eKind kind, POINT at) {
        if (input_) input_(tMenuInput{kind, at});
    }
    // The centre of a row of the open menu at that level, on the screen.
    POINT rowCentre(size_t level, size_t row) const {
        const auto& l = pictures.back().levels.at(level);
        return POINT{l.at.x + l.width / 2, l.at.y + (l.tops.at(row) + l.tops.at(row + 1)) / 2};
    }

    std::vector<tMenuPicture> pictures;  // every picture asked for, the last one empty when a loop ended

private:
    std::function<void(const tMenuInput&)> input_;
};
