// Little-endian encoding of the AVI records: one pair per record, so no record
// is ever read or written by casting a pointer over file bytes.
#pragma once

#include <cstdint>

#include "avilib/avi_records.h"
#include "avilib/idx1_entry.h"

namespace avi {

void EncodeMainHeader(uint8_t* dst, const avi::AVIMAINHEADER& header);
avi::AVIMAINHEADER DecodeMainHeader(const uint8_t* src);

void EncodeStreamHeader(uint8_t* dst, const avi::AVISTREAMHEADER& header);
avi::AVISTREAMHEADER DecodeStreamHeader(const uint8_t* src);

void EncodeVideoFormat(uint8_t* dst, const avi::BITMAPINFOHEADER& format);
avi::BITMAPINFOHEADER DecodeVideoFormat(const uint8_t* src);

void EncodeAudioFormat(uint8_t* dst, const avi::WAVEFORMATEX& format);
avi::WAVEFORMATEX DecodeAudioFormat(const uint8_t* src);

void EncodeIndexEntry(uint8_t* dst, const AVIINDEXENTRY& entry);
AVIINDEXENTRY DecodeIndexEntry(const uint8_t* src);

}  // namespace avi
