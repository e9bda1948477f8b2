#pragma once
// Test controls of MessageBoxW: a script of answers, used in order, and a record of every box.
#include <windef.h>

#include <string>
#include <vector>

namespace platform::testing {

// Besides a button id (IDOK, IDNO, ...), a scripted answer can press the default button or
// Escape. Escape closes a box that has a Cancel button (IDCANCEL) and the MB_OK box (IDOK); on
// other boxes it does nothing and the next answer is used. Without a script the default button
// answers.
constexpr int kDefaultButton = -1;
constexpr int kEscape = -2;
void scriptMessageBox(int answer);

struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;
    UINT style;
    int answer;
};
std::vector<MessageBoxRecord> messageBoxes();
// Clears the record and the script.
void resetMessageBoxes();

}  // namespace platform::testing
