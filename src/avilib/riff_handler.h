// Chunk handlers and form handlers of the RIFF chunk tree: the bases, the two
// shared default objects and the structural handlers for 'JUNK', 'RIFF', 'LIST'.
#pragma once

#include <cstdint>

class CFile64;
class RIFFchunk;
class RIFFhandler;

class FORMhandler {
  public:
    FORMhandler() = default;
    virtual ~FORMhandler() = default;
    // The handler that writes and reads the chunk; the base's default skips it.
    virtual RIFFhandler* GetHandler(RIFFchunk& chunk);
    // Whether a LIST's children are written or read after its type.
    virtual bool ShouldDescend(RIFFchunk& list);
    virtual int32_t Reserved();
    virtual void Dump();
};

class RIFFhandler {
  public:
    // constexpr, so the shared default is initialised before any code runs.
    constexpr explicit RIFFhandler(FORMhandler* owner) : owner(owner) {}
    virtual ~RIFFhandler() = default;
    virtual bool Reserved();
    virtual void Dump(RIFFchunk& chunk);
    virtual bool Accepts(RIFFchunk& chunk);
    // Writes or reads the chunk's data (after the header, before the pad).
    virtual uint32_t Serialize(RIFFchunk& chunk, CFile64& file, bool write);

    // The plain bytes of a chunk: written from its buffer (skipped without
    // one), or read into a buffer of exactly size bytes (failing without one).
    uint32_t SerializeData(RIFFchunk& chunk, CFile64& file, bool write, uint32_t size);
    // Reads the children of a 'RIFF' or 'LIST' chunk whose type was just read.
    uint32_t ReadChildren(RIFFchunk& chunk, CFile64& file);

    // Chooses the handlers of this handler's children; not owned.
    FORMhandler* owner;
};

class RIFFjunkHandler : public RIFFhandler {
  public:
    explicit RIFFjunkHandler(FORMhandler* owner) : RIFFhandler(owner) {}
    ~RIFFjunkHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;
};

class RIFFriffHandler : public RIFFhandler {
  public:
    explicit RIFFriffHandler(FORMhandler* owner) : RIFFhandler(owner) {}
    ~RIFFriffHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;
    uint32_t Serialize(RIFFchunk& chunk, CFile64& file, bool write) override;
};

class RIFFlistHandler : public RIFFhandler {
  public:
    explicit RIFFlistHandler(FORMhandler* owner) : RIFFhandler(owner) {}
    ~RIFFlistHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;
    uint32_t Serialize(RIFFchunk& chunk, CFile64& file, bool write) override;
};

// Refuses the chunk it is given, as a header refused on reading: chosen for a
// chunk that a parse must not take in.
class RIFFrefusedHandler : public RIFFhandler {
  public:
    explicit RIFFrefusedHandler(FORMhandler* owner) : RIFFhandler(owner) {}
    ~RIFFrefusedHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    uint32_t Serialize(RIFFchunk& chunk, CFile64& file, bool write) override;
};

// Shared by every AVI file; they hold nothing but the default handler's owner.
extern FORMhandler g_DefaultFORMhandler;
extern RIFFhandler g_DefaultRIFFhandler;
