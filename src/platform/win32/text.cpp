/*
 * Converts whole zero-terminated strings in two passes, one to measure and one to fill a buffer.
 * Both depend on the locale in force, and null text is refused.
 */
#include "platform/text.h"

#include <cstdlib>
#include <vector>

// WCHAR is the run-time's wchar_t here, so its locale conversions serve directly.
namespace oxel::platform {

bool MultiByteToWide(const char* text, WideString& out) {
    out.clear();
    if (text == nullptr) return false;
    const size_t length = std::mbstowcs(nullptr, text, 0);
    if (length == static_cast<size_t>(-1)) return false;
    // The measured length leaves out the terminator, which needs its own place.
    std::vector<wchar_t> buffer(length + 1);
    if (std::mbstowcs(buffer.data(), text, buffer.size()) != length) return false;
    out.assign(buffer.data(), length);
    return true;
}

bool WideToMultiByte(const WCHAR* text, std::string& out) {
    out.clear();
    if (text == nullptr) return false;
    const size_t length = std::wcstombs(nullptr, text, 0);
    if (length == static_cast<size_t>(-1)) return false;
    std::vector<char> buffer(length + 1);
    // A different count means the passes disagreed, so the result is dropped.
    if (std::wcstombs(buffer.data(), text, buffer.size()) != length) return false;
    out.assign(buffer.data(), length);
    return true;
}

}  // namespace oxel::platform
