// Conversions between the current locale's multibyte text and UTF-16, as the
// run-time library's mbstowcs and wcstombs do on Windows.
#pragma once

#include <string>

#include "platform/wide.h"

namespace oxel::platform {

// Both answer false, with out unspecified, on a sequence that does not convert.
bool MultiByteToWide(const char* text, WideString& out);
bool WideToMultiByte(const WCHAR* text, std::string& out);

}  // namespace oxel::platform
