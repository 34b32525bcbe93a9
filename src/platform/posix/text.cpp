/*
 * Converts between the C locale's multibyte text and UTF-16, one code point at a time, with
 * wchar_t holding a whole code point in between. Both directions clear out first and return false
 * at the first character they cannot convert, leaving in out what was converted before it.
 */
#include "platform/text.h"

#include <climits>
#include <cstdint>
#include <cwchar>

namespace oxel::platform {
namespace {

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendUtf16(uint32_t c, WideString& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<WCHAR>(c));
    } else {
        // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200
        // give 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<WCHAR>(0xD800 + (c >> 10)));
        out.push_back(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

bool MultiByteToWide(const char* text, WideString& out) {
    out.clear();
    if (text == nullptr) return false;
    std::mbstate_t state{};
    const char* end = text + std::char_traits<char>::length(text);
    while (text < end) {
        wchar_t c = 0;
        size_t used = std::mbrtowc(&c, text, static_cast<size_t>(end - text), &state);
        // (size_t)-1 is an invalid sequence, -2 one cut off at the end.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
            return false;
        }
        uint32_t point = static_cast<uint32_t>(c);
        if (point > 0x10FFFF || IsSurrogate(point)) return false;
        AppendUtf16(point, out);
        text += used;
    }
    return true;
}

bool WideToMultiByte(const WCHAR* text, std::string& out) {
    out.clear();
    if (text == nullptr) return false;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (; *text != 0; ++text) {
        uint32_t point = *text;
        if (point >= 0xD800 && point <= 0xDBFF) {
            // Reading one unit ahead stays inside the string: at worst it is the terminator, which
            // fails the range test below.
            uint32_t low = text[1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
            ++text;
        } else if (IsSurrogate(point)) {
            return false;
        }
        size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(point), &state);
        // The locale's encoding has no form for this character.
        if (length == static_cast<size_t>(-1)) return false;
        out.append(bytes, length);
    }
    return true;
}

}  // namespace oxel::platform
