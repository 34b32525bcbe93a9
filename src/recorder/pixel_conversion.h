// The conversion of the caller's pixels into packed B, G, R, on the widest
// vector path the processor offers. Every path writes the same bytes as the
// portable one; the path is chosen once, at first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oxel::recorder {

enum class ConversionPath { kPortable, kSsse3, kAvx2 };

// Bytes of one source pixel in a colour mode: 4 for B, G, R, A (0), 3 for
// B, G, R (1), 1 for grey (6, 11 and any other).
size_t SourceBytesPerPixel(int32_t colourMode);

// Converts height rows of width pixels, each source row sourceStride bytes
// after the one before, into width * height packed B, G, R pixels at out.
// In mode 0 the fourth byte of the last row's last pixel is never read.
void ConvertPixels(int32_t colourMode, const uint8_t* source, size_t sourceStride, size_t width,
                   size_t height, uint8_t* out);

// The paths this processor can run, the portable one first.
std::vector<ConversionPath> AvailableConversionPaths();
ConversionPath ActiveConversionPath();

// Makes every later conversion take the given path, for the tests that compare
// the paths. Answers false, changing nothing, for a path this processor lacks.
bool UseConversionPathForTesting(ConversionPath path);

}  // namespace oxel::recorder
