#pragma once

#include <cstddef>
#include <cstdint>

// An abstract byte source and sink with endian-aware reads and writes of whole values.
class RWObject {
public:
    virtual ~RWObject() = default;
    virtual void Close() = 0;
    // Number of whole items of itemSize bytes read (or written).
    virtual std::size_t Read(void* buffer, std::size_t itemSize, std::size_t itemCount) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t itemSize, std::size_t itemCount) = 0;
    // The new position, with origin as for stdio (SEEK_SET, SEEK_CUR, SEEK_END).
    virtual std::int64_t Seek(std::int32_t offset, int origin) = 0;
    virtual std::int64_t Seek64(std::int64_t offset, int origin) = 0;

    // One Read of one item each. A short read answers 0 for the missing bytes.
    std::int8_t ReadLE8();
    std::int8_t ReadBE8();
    std::int16_t ReadLE16();
    std::int16_t ReadBE16();
    std::uint32_t ReadLE32();
    std::uint32_t ReadBE32();
    std::uint64_t ReadLE64();
    std::uint64_t ReadBE64();

    // One Write of one item each; the Write result.
    std::size_t WriteLE8(std::int8_t value);
    std::size_t WriteBE8(std::int8_t value);
    std::size_t WriteLE16(std::int16_t value);
    std::size_t WriteBE16(std::int16_t value);
    std::size_t WriteLE32(std::uint32_t value);
    std::size_t WriteBE32(std::uint32_t value);
    std::size_t WriteLE64(std::uint64_t value);
    std::size_t WriteBE64(std::uint64_t value);

    // Reads source to its end in blocks of 32768 bytes and writes each block here, the final empty
    // one too; answers the bytes written. Stops when a block is not written whole, so the answer
    // never counts bytes that did not arrive.
    std::size_t Copy(RWObject* source);

private:
    std::uint64_t readOrdered(int bytes, bool bigEndian);
    std::size_t writeOrdered(std::uint64_t value, int bytes, bool bigEndian);
};
