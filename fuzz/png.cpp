// PNG reading: any stream, damaged, cut short or claiming a huge picture, gives no surface or a
// whole surface of 3 or 4 bytes per pixel within the size limit, and leaks nothing.

#include "FuzzSupport.h"

#include "barcodeimage/Png.h"
#include "barcodeimage/RWObject.h"

#include <cstring>

namespace {

class FuzzPngSource : public RWObject {
public:
    FuzzPngSource(const uint8_t* data, size_t size) : data(data), size(size) {}
    void Close() override {}
    std::size_t Read(void* buffer, std::size_t itemSize, std::size_t itemCount) override
    {
        if (itemSize == 0)
            return 0;
        const std::size_t items = std::min(itemCount, (size - position) / itemSize);
        std::memcpy(buffer, data + position, items * itemSize);
        position += items * itemSize;
        return items;
    }
    std::size_t Write(const void*, std::size_t, std::size_t) override { return 0; }
    std::int64_t Seek(std::int32_t, int) override { return std::int64_t(position); }
    std::int64_t Seek64(std::int64_t, int) override { return std::int64_t(position); }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // libpng's messages go to standard output; thousands of them would only slow the run.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    FuzzPngSource source(data, size);
    const std::unique_ptr<Surface> surface = Png::Read(&source);
    if (!surface)
        return 0;
    FUZZ_CHECK(surface->bytesPerPixel == 3 || surface->bytesPerPixel == 4);
    FUZZ_CHECK(surface->width > 0 && surface->width <= Png::kMaxWidth);
    FUZZ_CHECK(surface->height > 0 && surface->height <= Png::kMaxHeight);
    FUZZ_CHECK(surface->pixels != nullptr);
    // Every byte of the surface was allocated (AddressSanitizer checks the reads).
    unsigned sum = 0;
    for (std::size_t i = 0; i < surface->Bytes(); ++i)
        sum += surface->pixels[i];
    (void)sum;
    return 0;
}
