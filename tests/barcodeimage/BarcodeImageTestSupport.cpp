/*
 * Supplies in-memory test inputs: a byte stream with file-like read, write and seek, a PNG encoder
 * built on libpng, and an EAN-13 barcode generator and painter. The barcode part works in two
 * steps, since the string of ones and zeros from ean13Modules is what paintEan13 turns into grey
 * pixels. In the stream, reads and seeks work on one buffer while writes append to another, so
 * writing never moves the read position.
 */
#include "BarcodeImageTestSupport.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace barcodeimagetest {

std::size_t MemoryStream::Read(void* buffer, std::size_t itemSize, std::size_t itemCount)
{
    if (itemSize == 0)
        return 0;
    // A position at or past the end gives zero, so the unsigned subtraction cannot wrap.
    const std::size_t available = position < bytes.size() ? bytes.size() - position : 0;
    // With 10 bytes left, a request for 3 items of 4 bytes returns 2 but moves the position by all
    // 10.
    const std::size_t items = std::min(itemCount, available / itemSize);
    // Like stdio, a partial item is consumed too.
    const std::size_t taken = std::min(available, itemCount * itemSize);
    // An empty stream's bytes have no storage: memcpy must not see its null pointer.
    if (taken > 0)
        std::memcpy(buffer, bytes.data() + position, taken);
    position += taken;
    return items;
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t itemSize, std::size_t itemCount)
{
    const std::size_t wanted = itemSize * itemCount;
    // The write limit acts like a full disk. With a limit of 10 and nothing written, 3 items of 4
    // bytes store 8 bytes and return 2; unlike a read, no partial item is taken.
    const std::size_t room = writeLimit > written.size() ? writeLimit - written.size() : 0;
    const std::size_t taken = itemSize == 0 ? 0 : std::min(wanted, room) / itemSize * itemSize;
    const auto* from = static_cast<const unsigned char*>(buffer);
    written.insert(written.end(), from, from + taken);
    // Refused writes are recorded too, as blocks of size 0.
    writtenBlocks.push_back(taken);
    return itemSize == 0 ? 0 : taken / itemSize;
}

// Returns the new position rather than a zero status, and clamps targets outside the buffer to its
// start or end.
std::int64_t MemoryStream::Seek64(std::int64_t offset, int origin)
{
    const std::int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? std::int64_t(position) : std::int64_t(bytes.size());
    position = std::size_t(std::clamp<std::int64_t>(base + offset, 0, std::int64_t(bytes.size())));
    return std::int64_t(position);
}

namespace {

void testPngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Must exist although it does nothing: given a null flush function, libpng falls back to its
// default, which treats the io pointer as a FILE.
void testPngFlush(png_structp) {}

// libpng requires that an error handler does not return; throwing meets that and carries the
// message to the caller.
void testPngError(png_structp, png_const_charp message)
{
    throw std::runtime_error(message);
}

} // namespace

std::vector<unsigned char> encodePng(const PngPicture& picture)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, testPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, testPngWrite, testPngFlush);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty()) {
        std::vector<png_color> colors(picture.palette.size() / 3);
        for (std::size_t i = 0; i < colors.size(); ++i)
            colors[i] = {picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
        png_set_PLTE(png, info, colors.data(), int(colors.size()));
    }
    if (!picture.transparency.empty())
        png_set_tRNS(png, info, picture.transparency.data(), int(picture.transparency.size()), nullptr);
    // Writes the header chunks, so the palette and transparency must be set before this call.
    png_write_info(png, info);
    // The rows must be tightly packed and equally long, and the height must not be zero.
    const std::size_t rowBytes = picture.rows.size() / std::size_t(picture.height);
    std::vector<png_bytep> rows(picture.height);
    for (int i = 0; i < picture.height; ++i)
        rows[i] = const_cast<png_bytep>(picture.rows.data() + std::size_t(i) * rowBytes);
    // Handles the Adam7 passes itself, which is why it needs pointers to all rows at once.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Needs 13 decimal digits and uses the last as given, without verifying the checksum. The result
// has 3 + 42 + 5 + 42 + 3 = 95 modules.
std::string ean13Modules(const std::string& digits, int parityOverride)
{
    static const char* const lCodes[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                           "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const int parities[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};
    // For 0, L "0001101" inverts to "1110010" and reverses to "0100111".
    auto gCode = [](const std::string& l) {
        // G is R reversed, R is L inverted.
        std::string r;
        for (char c : l)
            r += c == '1' ? '0' : '1';
        return std::string(r.rbegin(), r.rend());
    };
    // The first digit is not drawn but only selects the L/G pattern of the next six; a
    // non-negative override can make the two disagree.
    const int parity = parityOverride >= 0 ? parityOverride : parities[digits[0] - '0'];
    std::string modules = "101";
    for (int k = 0; k < 6; ++k) {
        const std::string l = lCodes[digits[1 + k] - '0'];
        // The highest of the six bits belongs to the first left digit: 4 gives 0x13, binary
        // 010011, so L G L L G G.
        modules += (parity >> (5 - k)) & 1 ? gCode(l) : l;
    }
    modules += "01010";
    for (int k = 0; k < 6; ++k)
        for (char c : std::string(lCodes[digits[7 + k] - '0']))
            modules += c == '1' ? '0' : '1';
    modules += "101";
    return modules;
}

std::unique_ptr<Surface> paintEan13(const std::string& modules, double modulePixels, int pageWidth,
                                    int pageHeight, int blurPixels, int bytesPerPixel)
{
    // Darkness per column: the part of the column each bar covers, then a box blur.
    std::vector<double> dark(pageWidth, 0.0);
    // Centres the code: 95 modules of 2.5 pixels on a 300 pixel page start at 31.25, so a first
    // bar covers 0.75 of column 31, all of 32 and 0.75 of 33.
    const double left = (pageWidth - modulePixels * double(modules.size())) / 2;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        if (modules[m] != '1')
            continue;
        const double from = left + modulePixels * double(m);
        const double to = from + modulePixels;
        for (int x = std::max(0, int(std::floor(from))); x < std::min(pageWidth, int(std::ceil(to))); ++x)
            dark[x] += std::max(0.0, std::min(to, x + 1.0) - std::max(from, double(x)));
    }
    std::vector<double> blurred(pageWidth, 0.0);
    const int radius = blurPixels / 2;
    for (int x = 0; x < pageWidth; ++x) {
        double sum = 0;
        int count = 0;
        // A width of 0 or 1 leaves the column unchanged. An even width reaches one column further
        // left, so 4 covers x-2 to x+1. Columns off the page count as white but still enter the
        // average.
        for (int k = x - radius; k < x - radius + std::max(blurPixels, 1); ++k) {
            sum += k >= 0 && k < pageWidth ? dark[k] : 0.0;
            ++count;
        }
        blurred[x] = sum / count;
    }
    auto surface = std::make_unique<Surface>(pageWidth, pageHeight, bytesPerPixel);
    for (int y = 0; y < pageHeight; ++y)
        for (int x = 0; x < pageWidth; ++x) {
            const auto level = static_cast<unsigned char>(std::lround(255 * (1 - std::clamp(blurred[x], 0.0, 1.0))));
            // Each byte of the pixel gets the same level, so the result is grey in any channel
            // order; rows are addressed without padding.
            std::memset(surface->pixels.get() + (std::size_t(y) * pageWidth + x) * bytesPerPixel, level, bytesPerPixel);
        }
    return surface;
}

} // namespace barcodeimagetest
