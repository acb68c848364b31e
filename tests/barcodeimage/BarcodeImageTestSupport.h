#pragma once

// What the image suites share: an in-memory byte stream that records its writes, a small PNG
// writer for pictures of every colour type, and a painter of EAN-13 codes.

#include "barcodeimage/RWObject.h"
#include "barcodeimage/Surface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace barcodeimagetest {

// Reads from bytes it holds; writes are kept block by block, up to writeLimit bytes in all.
class MemoryStream : public RWObject {
public:
    explicit MemoryStream(std::vector<unsigned char> bytes = {}) : bytes(std::move(bytes)) {}
    void Close() override {}
    std::size_t Read(void* buffer, std::size_t itemSize, std::size_t itemCount) override;
    std::size_t Write(const void* buffer, std::size_t itemSize, std::size_t itemCount) override;
    std::int64_t Seek(std::int32_t offset, int origin) override { return Seek64(offset, origin); }
    std::int64_t Seek64(std::int64_t offset, int origin) override;

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::vector<std::size_t> writtenBlocks;
    std::vector<unsigned char> written;
    std::size_t writeLimit = SIZE_MAX;
};

struct PngPicture {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = 0;                         // PNG_COLOR_TYPE_*
    std::vector<unsigned char> rows;           // height rows, packed as the PNG stores them
    std::vector<unsigned char> palette;        // RGB triples
    std::vector<unsigned char> transparency;   // tRNS alphas of the palette entries
    bool interlaced = false;
};
std::vector<unsigned char> encodePng(const PngPicture& picture);

// The 95 modules of an EAN-13 code ('1' a bar); parityOverride, 0 to 63, replaces the left
// digits' L/G choice that the first digit makes.
std::string ean13Modules(const std::string& thirteenDigits, int parityOverride = -1);
// The code drawn with modulePixels per module, a quiet zone of 12 modules each side, centred on a
// white page, smoothed by a box of blurPixels; gray (1 byte per pixel) or RGB.
std::unique_ptr<Surface> paintEan13(const std::string& modules, double modulePixels, int pageWidth,
                                    int pageHeight, int blurPixels, int bytesPerPixel);

} // namespace barcodeimagetest
