/*
 * Turns rows of source pixels into three bytes a pixel, packed end to end in the output. Mode 1 is
 * copied directly; other modes go through a row routine from the active table, picked on first use
 * as the widest the processor supports. Each vector routine converts whole blocks and passes the
 * rest of the row to the next narrower one, down to the portable code. The active table is shared
 * by all callers and swapped as one atomic pointer.
 */
#include "recorder/pixel_conversion.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define OXEL_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace oxel::recorder {
namespace {

using RowConversion = void (*)(const uint8_t* source, uint8_t* out, size_t width);

struct RowConversions {
    ConversionPath path;
    RowConversion bgra;
    RowConversion grey;
};

// Each pixel but a row's last is stored as four bytes, the fourth of which the
// next pixel overwrites: one store a pixel instead of three.
void BgraRowPortable(const uint8_t* source, uint8_t* out, size_t width) {
    if (width == 0) return;
    const size_t last = width - 1;
    for (size_t x = 0; x < last; ++x) std::memcpy(out + 3 * x, source + 4 * x, 4);
    std::memcpy(out + 3 * last, source + 4 * last, 3);
}

void GreyRowPortable(const uint8_t* source, uint8_t* out, size_t width) {
    // The 16-pixel loop passes on a rest of 0 when it ends exactly at the row's end, and width - 1
    // would then wrap to a huge count.
    if (width == 0) return;
    const size_t last = width - 1;
    for (size_t x = 0; x < last; ++x) {
        // The product repeats the byte four times, 0x80 becoming 0x80808080, so byte order does
        // not matter and one four-byte store fills the pixel.
        const uint32_t grey = source[x] * 0x01010101u;
        std::memcpy(out + 3 * x, &grey, 4);
    }
    std::memset(out + 3 * last, source[last], 3);
}

constexpr RowConversions kPortable{ConversionPath::kPortable, BgraRowPortable, GreyRowPortable};

#if defined(OXEL_X86_VECTORS)

// The vector loops read whole pixels, so in mode 0 they stop short of a row's
// last pixel, whose fourth byte may lie beyond the caller's frame; the
// narrower path finishes each row.

__attribute__((target("ssse3"))) void BgraRowSsse3(const uint8_t* source, uint8_t* out,
                                                   size_t width) {
    // Four pixels into the low twelve bytes of a register.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t x = 0;
    // Strictly less, so at least one pixel is left: a width of 16 goes wholly to the portable
    // code, while 17 takes one block and leaves one.
    for (; x + 16 < width; x += 16, source += 64, out += 48) {
        const __m128i* in = reinterpret_cast<const __m128i*>(source);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
        __m128i* to = reinterpret_cast<__m128i*>(out);
        // Each packed register holds 12 bytes followed by four zero bytes, so shifted neighbours
        // can be joined with OR. The three stores take 12 + 4, 8 + 8 and 4 + 12 bytes, 48 in all
        // for 16 pixels.
        _mm_storeu_si128(to, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(to + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(to + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    BgraRowPortable(source, out, width - x);
}

__attribute__((target("ssse3"))) void GreyRowSsse3(const uint8_t* source, uint8_t* out,
                                                   size_t width) {
    // Output byte i comes from pixel i / 3. As 16 is no multiple of 3, pixel 5 has one byte in the
    // first pattern and two in the second, and pixel 10 has two in the second and one in the
    // third.
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third =
        _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t x = 0;
    // Equality is allowed here because a grey pixel is one byte: 16 pixels are exactly the 16
    // bytes loaded.
    for (; x + 16 <= width; x += 16, source += 16, out += 48) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        __m128i* to = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(to, _mm_shuffle_epi8(grey, first));
        _mm_storeu_si128(to + 1, _mm_shuffle_epi8(grey, second));
        _mm_storeu_si128(to + 2, _mm_shuffle_epi8(grey, third));
    }
    GreyRowPortable(source, out, width - x);
}

__attribute__((target("avx2"))) void BgraRowAvx2(const uint8_t* source, uint8_t* out,
                                                 size_t width) {
    // Eight pixels into dwords 0-2 and 4-6; the permutations gather those six
    // dwords of four such registers into three whole ones.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Byte shuffles stay within each 128-bit half, which leaves gaps at dwords 3 and 7 that these
    // indices skip. The filler zeros are discarded by the blends: 0xC0 takes dwords 6 and 7 from
    // b, 0xF0 takes 4 to 7 from c, and 0xFC takes 2 to 7 from d.
    const __m256i aLow = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
    const __m256i bHigh = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1);
    const __m256i bLow = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0);
    const __m256i cHigh = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4);
    const __m256i cLow = _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0);
    const __m256i dHigh = _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
    size_t x = 0;
    for (; x + 32 < width; x += 32, source += 128, out += 96) {
        const __m256i* in = reinterpret_cast<const __m256i*>(source);
        const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(in), pack);
        const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 1), pack);
        const __m256i c = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 2), pack);
        const __m256i d = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 3), pack);
        __m256i* to = reinterpret_cast<__m256i*>(out);
        _mm256_storeu_si256(to, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, aLow),
                                                   _mm256_permutevar8x32_epi32(b, bHigh), 0xC0));
        _mm256_storeu_si256(to + 1,
                            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(b, bLow),
                                               _mm256_permutevar8x32_epi32(c, cHigh), 0xF0));
        _mm256_storeu_si256(to + 2,
                            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c, cLow),
                                               _mm256_permutevar8x32_epi32(d, dHigh), 0xFC));
    }
    BgraRowSsse3(source, out, width - x);
}

__attribute__((target("avx2"))) void GreyRowAvx2(const uint8_t* source, uint8_t* out,
                                                 size_t width) {
    // The 96 output bytes of 32 grey pixels, 16 at a time, are the three
    // 16-byte patterns of the narrower path applied to either half.
    const __m256i first = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,  //
                                           5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m256i second =
        _mm256_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15,  //
                         0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i third =
        _mm256_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10,  //
                         10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t x = 0;
    for (; x + 32 <= width; x += 32, source += 32, out += 96) {
        const __m128i* in = reinterpret_cast<const __m128i*>(source);
        // Output bytes 0 to 31 need pixels 0 to 10, and bytes 64 to 95 need pixels 21 to 31. A
        // shuffle cannot cross halves, so those 16 pixels are put in both. Bytes 32 to 63 need
        // pixels 10 to 21, which already lie in the right halves.
        const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(in));
        const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(in + 1));
        __m256i* to = reinterpret_cast<__m256i*>(out);
        _mm256_storeu_si256(to, _mm256_shuffle_epi8(low, first));
        _mm256_storeu_si256(to + 1, _mm256_shuffle_epi8(both, second));
        _mm256_storeu_si256(to + 2, _mm256_shuffle_epi8(high, third));
    }
    GreyRowSsse3(source, out, width - x);
}

constexpr RowConversions kSsse3{ConversionPath::kSsse3, BgraRowSsse3, GreyRowSsse3};
constexpr RowConversions kAvx2{ConversionPath::kAvx2, BgraRowAvx2, GreyRowAvx2};

#endif  // OXEL_X86_VECTORS

// Null means the path is not built in or the processor lacks it. The vector routines must be
// reached only after this check, since their instructions fault on a processor without them.
const RowConversions* ConversionsOf(ConversionPath path) {
#if defined(OXEL_X86_VECTORS)
    __builtin_cpu_init();
    if (path == ConversionPath::kAvx2 && __builtin_cpu_supports("avx2")) return &kAvx2;
    if (path == ConversionPath::kSsse3 && __builtin_cpu_supports("ssse3")) return &kSsse3;
#endif
    return path == ConversionPath::kPortable ? &kPortable : nullptr;
}

std::atomic<const RowConversions*>& Active() {
    // Initialised once, on the first call, even if several threads arrive together. Relaxed access
    // is enough afterwards because the tables are constants and the pointer publishes nothing
    // else.
    static std::atomic<const RowConversions*> active{[] {
        for (ConversionPath path : {ConversionPath::kAvx2, ConversionPath::kSsse3}) {
            if (const RowConversions* conversions = ConversionsOf(path)) return conversions;
        }
        return &kPortable;
    }()};
    return active;
}

}  // namespace

size_t SourceBytesPerPixel(int32_t colourMode) {
    switch (colourMode) {
        case 0:
            return 4;
        case 1:
            return 3;
        // Matches ConvertPixels, which treats each mode besides 0 and 1 as grey; a new wider mode
        // has to be added in both.
        default:
            return 1;
    }
}

void ConvertPixels(int32_t colourMode, const uint8_t* source, size_t sourceStride, size_t width,
                   size_t height, uint8_t* out) {
    const size_t outStride = width * 3;
    if (colourMode == 1) {
        // With no gap between rows the block goes in one copy. For 640 pixels that needs a source
        // stride of 1920; with 1936 each row is copied alone and 16 bytes are skipped.
        if (sourceStride == outStride) {
            std::memcpy(out, source, outStride * height);
            return;
        }
        for (size_t row = 0; row < height; ++row, source += sourceStride, out += outStride) {
            std::memcpy(out, source, outStride);
        }
        return;
    }
    // Read once, so the rows of one call share the same routines even if the path is switched
    // meanwhile.
    const RowConversions& conversions = *Active().load(std::memory_order_relaxed);
    const RowConversion convert = colourMode == 0 ? conversions.bgra : conversions.grey;
    for (size_t row = 0; row < height; ++row, source += sourceStride, out += outStride) {
        convert(source, out, width);
    }
}

std::vector<ConversionPath> AvailableConversionPaths() {
    std::vector<ConversionPath> paths;
    for (ConversionPath path :
         {ConversionPath::kPortable, ConversionPath::kSsse3, ConversionPath::kAvx2}) {
        if (ConversionsOf(path) != nullptr) paths.push_back(path);
    }
    return paths;
}

ConversionPath ActiveConversionPath() { return Active().load(std::memory_order_relaxed)->path; }

bool UseConversionPathForTesting(ConversionPath path) {
    const RowConversions* conversions = ConversionsOf(path);
    // A refused path leaves the active one in place; an accepted one holds for the whole process
    // until the next switch.
    if (conversions == nullptr) return false;
    Active().store(conversions, std::memory_order_relaxed);
    return true;
}

}  // namespace oxel::recorder
