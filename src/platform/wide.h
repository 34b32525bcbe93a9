// Wide text is UTF-16 in 16-bit units everywhere; the file system takes UTF-8.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
// A wide literal of WCHAR units: L"..." there, u"..." elsewhere.
#define OXEL_WIDE(literal) L##literal
#else
typedef char16_t WCHAR;
#define OXEL_WIDE(literal) u##literal
#endif

namespace oxel::platform {

using WideString = std::basic_string<WCHAR>;

// Length of a zero-terminated wide text in 16-bit units.
size_t WideLength(const WCHAR* text);

// Strict conversions: a lone surrogate or a malformed byte sequence makes them
// answer false, so no path is ever opened under a name other than the one asked for.
bool Utf16ToUtf8(const WCHAR* text, size_t length, std::string& out);
bool Utf8ToUtf16(const char* text, size_t length, WideString& out);

}  // namespace oxel::platform
