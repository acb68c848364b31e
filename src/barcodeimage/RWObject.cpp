/*
 * Builds whole-value reads and writes of one, two, four and eight bytes, and a stream copy, on the
 * Read and Write of the derived class. The typed methods differ only in width and byte order and
 * go through one reading and one writing helper. Both helpers shift bytes arithmetically, so the
 * result does not depend on the host's own byte order.
 */
#include "barcodeimage/RWObject.h"

#include <vector>

std::uint64_t RWObject::readOrdered(int bytes, bool bigEndian)
{
    // Room for the widest value: bytes may be 8 at most.
    unsigned char buffer[8] = {};
    Read(buffer, std::size_t(bytes), 1);
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Big-endian puts the first byte highest: for the two bytes 0x12 0x34 the shifts are 8 and
        // 0, giving 0x1234. Little-endian shifts them by 0 and 8, giving 0x3412.
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        value |= std::uint64_t(buffer[i]) << shift;
    }
    return value;
}

std::size_t RWObject::writeOrdered(std::uint64_t value, int bytes, bool bigEndian)
{
    unsigned char buffer[8];
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        buffer[i] = static_cast<unsigned char>(value >> shift);
    }
    return Write(buffer, std::size_t(bytes), 1);
}

std::int8_t RWObject::ReadLE8() { return static_cast<std::int8_t>(readOrdered(1, false)); }
std::int8_t RWObject::ReadBE8() { return static_cast<std::int8_t>(readOrdered(1, true)); }
std::int16_t RWObject::ReadLE16() { return static_cast<std::int16_t>(readOrdered(2, false)); }
std::int16_t RWObject::ReadBE16() { return static_cast<std::int16_t>(readOrdered(2, true)); }
std::uint32_t RWObject::ReadLE32() { return static_cast<std::uint32_t>(readOrdered(4, false)); }
std::uint32_t RWObject::ReadBE32() { return static_cast<std::uint32_t>(readOrdered(4, true)); }
std::uint64_t RWObject::ReadLE64() { return readOrdered(8, false); }
std::uint64_t RWObject::ReadBE64() { return readOrdered(8, true); }

std::size_t RWObject::WriteLE8(std::int8_t value) { return writeOrdered(std::uint8_t(value), 1, false); }
std::size_t RWObject::WriteBE8(std::int8_t value) { return writeOrdered(std::uint8_t(value), 1, true); }
std::size_t RWObject::WriteLE16(std::int16_t value) { return writeOrdered(std::uint16_t(value), 2, false); }
std::size_t RWObject::WriteBE16(std::int16_t value) { return writeOrdered(std::uint16_t(value), 2, true); }
std::size_t RWObject::WriteLE32(std::uint32_t value) { return writeOrdered(value, 4, false); }
std::size_t RWObject::WriteBE32(std::uint32_t value) { return writeOrdered(value, 4, true); }
std::size_t RWObject::WriteLE64(std::uint64_t value) { return writeOrdered(value, 8, false); }
std::size_t RWObject::WriteBE64(std::uint64_t value) { return writeOrdered(value, 8, true); }

std::size_t RWObject::Copy(RWObject* source)
{
    if (!source)
        return 0;
    constexpr std::size_t blockSize = 32768;
    std::vector<unsigned char> block(blockSize);
    std::size_t total = 0;
    for (;;) {
        // Items of one byte make the count exact for a short last block: 70000 bytes come as
        // 32768, 32768 and 4464, then 0 ends the loop.
        const std::size_t got = source->Read(block.data(), 1, blockSize);
        const std::size_t written = Write(block.data(), 1, got);
        total += written;
        if (got == 0 || written != got)
            return total;
    }
}
