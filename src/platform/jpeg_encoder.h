// A thin wrapper over libjpeg-turbo: one whole picture from memory into a
// memory buffer of fixed capacity. Each call owns its properties record, so
// callers on different threads encode at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace oxel::platform {

enum JpegStatus : int {
    JPEG_OK = 0,
    JPEG_ERR_ARGUMENT = 1,  // a property the encoder cannot take
    JPEG_ERR_NO_SPACE = 2,  // the picture does not fit the output buffer
    JPEG_ERR_ENCODER = 3,   // libjpeg reported an error
};

enum JpegColorOrder : uint32_t { JPEG_SOURCE_BGR = 0, JPEG_SOURCE_RGB = 1 };

// Luminance sampling against chrominance: 4:2:2 samples Y 2 x 1, Cb and Cr 1 x 1.
enum JpegSampling : uint32_t { JPEG_SAMPLING_444 = 0, JPEG_SAMPLING_422 = 1 };

struct JpegProperties {
    // Source: rows of sourceChannels bytes a pixel, the first row the top of
    // the picture, each row followed by sourceRowPadding bytes.
    const uint8_t* source;
    uint32_t sourceWidth;
    uint32_t sourceHeight;
    uint32_t sourceRowPadding;
    uint32_t sourceChannels;
    JpegColorOrder sourceOrder;

    // Picture: written into output, at most outputCapacity bytes.
    uint8_t* output;
    size_t outputCapacity;
    uint32_t jpegWidth;
    uint32_t jpegHeight;
    uint32_t jpegComponents;
    JpegSampling jpegSampling;
    int quality;  // 1 to 100

    // Optional, for a source that is still being filled while it is encoded:
    // called before rows [0, rows) are read, it returns once they are there.
    // It must not throw.
    void (*awaitRows)(void* context, uint32_t rows);
    void* awaitContext;

    size_t bytesWritten;  // set by a successful JpegEncodeImage
};

// Lets a test keep the encoder busy: the function runs with the properties at
// the start of each JpegEncodeImage, on the encoding thread. An empty function
// removes it.
using JpegEncodeHook = std::function<void(const JpegProperties&)>;
void SetJpegEncodeHookForTesting(JpegEncodeHook hook);

// Sets the defaults: 3-channel BGR source, YCbCr 4:2:2, quality 75, no buffers.
int JpegInitProperties(JpegProperties* properties);

// Encodes the whole source as one baseline JFIF picture. Nothing is written
// beyond outputCapacity; a picture that does not fit answers JPEG_ERR_NO_SPACE.
int JpegEncodeImage(JpegProperties* properties);

int JpegReleaseProperties(JpegProperties* properties);

// The processor-dispatch set-up of the encoder. libjpeg-turbo chooses its SIMD
// paths by itself on first use, so this only answers 0.
int JpegSelectCodePaths();

// The identification text written into every picture's comment segment.
extern const char kJpegEncoderIdentification[];

}  // namespace oxel::platform
