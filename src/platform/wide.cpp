/*
 * Converts between UTF-16 and UTF-8 one code point at a time, and measures zero-terminated wide
 * text. Each converter decodes a whole code point, checks it, then encodes it. The given length
 * alone ends the input, so a zero inside it is converted like any other character. After a false
 * answer, out holds what was converted before the bad sequence.
 */
#include "platform/wide.h"

#include <cstdint>

namespace oxel::platform {

size_t WideLength(const WCHAR* text) {
    size_t n = 0;
    // Null counts as empty text.
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
}

bool Utf16ToUtf8(const WCHAR* text, size_t length, std::string& out) {
    out.clear();
    // Only a starting size: one unit can need three bytes.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= length) return false;
            uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

bool Utf8ToUtf16(const char* text, size_t length, WideString& out) {
    out.clear();
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        uint32_t c = s[i];
        size_t extra;
        // The smallest value that needs this many bytes; it exposes overlong forms in the check
        // below.
        uint32_t minimum;
        if (c < 0x80) {
            extra = 0;
            minimum = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            minimum = 0x80;
            c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            minimum = 0x800;
            c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            minimum = 0x10000;
            c &= 0x07;
        } else {
            return false;
        }
        // The last continuation byte, at i + extra, must lie inside the input; the loop below
        // reads without a further check.
        if (extra > 0 && i + extra >= length) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint32_t b = s[i + k];
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and is refused; so are encoded surrogates
        // and values past Unicode's end.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
        if (c >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose high bits 0x3D give D83D and low
            // bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<WCHAR>(0xD800 + (c >> 10)));
            out.push_back(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<WCHAR>(c));
        }
    }
    return true;
}

}  // namespace oxel::platform
