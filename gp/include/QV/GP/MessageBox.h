#pragma once
// The library's modal message box, captioned by default with the application name.
#include "QV/GP/String.h"

#include <cstdint>

namespace QV::GP {

enum class eMessageBoxButtons : std::int32_t { Ok = 0, OkCancel = 1, YesNo = 2, YesNoCancel = 3, RetryCancel = 4, AbortRetryIgnore = 5 };
enum class eMessageBoxResult : std::int32_t { Ok = 0, Cancel = 1, Yes = 2, No = 3, Abort = 4, Retry = 5, Ignore = 6 };
enum class eMessageBoxIcon : std::int32_t { None = 0, Error = 1, Warning = 2, Question = 3, Information = 4 };

// A button set or icon outside the enumerations counts as Ok or None.
eMessageBoxResult showMessageBox(const String& text, eMessageBoxButtons buttons, eMessageBoxResult defaultButton,
                                 eMessageBoxIcon icon, const char16_t* caption = nullptr);

}  // namespace QV::GP
