// The in-memory RIFF chunk tree: each chunk keeps its header, the form and list
// it belongs to, its data bytes, its children and where it last stood in the file.
#pragma once

#include <cstdint>
#include <vector>

#include "avilib/avi_records.h"

class CFile64;
class FORMhandler;

// The 8 header bytes of a chunk, exactly as they stand in the file.
struct Chunk {
    avi::FOURCC ckid = 0;
    uint32_t cksize = 0;
};

class RIFFchunk : public Chunk {
  public:
    RIFFchunk(int32_t depth, avi::FOURCC ckid, avi::FOURCC listType, avi::FOURCC formType);
    virtual ~RIFFchunk();
    RIFFchunk(const RIFFchunk&) = delete;
    RIFFchunk& operator=(const RIFFchunk&) = delete;

    // Takes ownership of child (none changes nothing). With propagate, this
    // chunk's size grows by the child's space and every further ancestor is
    // recomputed from its direct children.
    void AddChild(RIFFchunk* child, bool propagate);
    uint32_t SumChildSizes() const;
    // Recomputes cksize from the direct children (plus the type of a LIST or root).
    void UpdateSize();
    // Makes the data exactly n bytes (kept when the capacity is already n);
    // the contents are undefined otherwise. Ancestors are not updated.
    bool ResizeData(uint32_t n);
    void FreeData();

    // Writes or reads this chunk: header, data through its handler, pad.
    uint32_t Serialize(CFile64& file, FORMhandler& form, bool write);
    uint32_t SerializeHeader(CFile64& file, bool write);
    uint32_t SerializePad(CFile64& file, bool write);
    uint32_t WriteChildren(CFile64& file, FORMhandler& form);
    void DeleteChildren();
    // Debugging dump of the subtree in pre-order, to the standard output.
    void Dump(FORMhandler& form);

    avi::FOURCC formType;
    avi::FOURCC listType;
    // Owned, except while a writer lends a buffer for one Serialize.
    uint8_t* data = nullptr;
    int32_t depth;
    int64_t headerPos = 0;
    // Four bytes short of the end of the data: the bound of the child-reading loop.
    int64_t endPos = 0;
    RIFFchunk* parent = nullptr;
    std::vector<RIFFchunk*> children;
    uint32_t capacity = 0;
};
