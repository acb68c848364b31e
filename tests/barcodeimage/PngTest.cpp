/*
 * Feeds PNG streams to the reader and checks the surfaces, or the refusals, that come back. Good
 * pictures are encoded in memory, decoded again and compared byte by byte. Bad ones are made by
 * cutting or altering an encoded picture, or by assembling a header and chunks by hand with
 * correct checksums, so that the reader fails for the reason under test and not for a bad CRC.
 * Error messages arrive on stdout, which is why most failing reads run inside a capture.
 */
#include "barcodeimage/FileObject.h"
#include "barcodeimage/Png.h"

#include "BarcodeImageTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/resource.h>
#include <zlib.h>

using barcodeimagetest::MemoryStream;
using barcodeimagetest::PngPicture;
using barcodeimagetest::encodePng;

namespace {

struct PngDecodedCase {
    const char* name;
    PngPicture picture;
    int bytesPerPixel;
    // Holds twice bytesPerPixel values, in the surface's channel order and not the file's.
    std::vector<unsigned char> firstPixels; // the first two pixels of the surface
};

// The rows must already be packed for the given type and depth: a 2 x 2 picture takes 4 bytes as
// 8-bit gray, but 2 bytes at one bit per pixel, because each row starts on a new byte.
PngPicture pngTestPicture(int colorType, int bitDepth, std::vector<unsigned char> rows, int width = 2,
                          int height = 2)
{
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = colorType;
    picture.bitDepth = bitDepth;
    picture.rows = std::move(rows);
    return picture;
}

PngPicture pngTestPalette(bool withTransparency)
{
    // The first row holds the indices 1 and 0, so the second palette entry comes out first and a
    // reader that ignores the indices is caught.
    PngPicture picture = pngTestPicture(PNG_COLOR_TYPE_PALETTE, 8, {1, 0, 0, 1});
    picture.palette = {10, 20, 30, 200, 210, 220};
    // One alpha for two entries: it belongs to entry 0, and PNG treats an entry without an alpha
    // as opaque, hence the 255 expected for entry 1.
    if (withTransparency)
        picture.transparency = {128};
    return picture;
}

std::vector<PngDecodedCase> pngDecodedCases()
{
    // Nine is one more than the 8 x 8 block of PNG's interlacing, so the passes also have to cope
    // with incomplete blocks. The 243 bytes all get different values, so any misplaced one is
    // noticed.
    PngPicture interlaced = pngTestPicture(PNG_COLOR_TYPE_RGB, 8, std::vector<unsigned char>(9 * 9 * 3, 0), 9, 9);
    for (std::size_t i = 0; i < interlaced.rows.size(); ++i)
        interlaced.rows[i] = static_cast<unsigned char>(i);
    interlaced.interlaced = true;
    // In the one-bit case 0x80 starts with the bits 1 and 0, which expand to 255 and 0 in all
    // three channels.
    return {
        {"palette_gives_rgb", pngTestPalette(false), 3, {200, 210, 220, 10, 20, 30}},
        {"palette_with_transparency_gives_rgba", pngTestPalette(true), 4, {200, 210, 220, 255, 10, 20, 30, 128}},
        // 16-bit samples keep their high byte.
        {"rgba16_keeps_high_bytes",
         pngTestPicture(PNG_COLOR_TYPE_RGB_ALPHA, 16,
                        {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         4, {0x12, 0x56, 0x9A, 0xDE, 0x01, 0x03, 0x05, 0x07}},
        {"gray_gives_equal_rgb", pngTestPicture(PNG_COLOR_TYPE_GRAY, 8, {7, 250, 0, 0}), 3, {7, 7, 7, 250, 250, 250}},
        {"gray_one_bit_expands", pngTestPicture(PNG_COLOR_TYPE_GRAY, 1, {0x80, 0x40}), 3, {255, 255, 255, 0, 0, 0}},
        {"gray_alpha_gives_rgba", pngTestPicture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 99, 8, 88, 0, 0, 0, 0}), 4,
         {9, 9, 9, 99, 8, 8, 8, 88}},
        {"rgb_stays_rgb", pngTestPicture(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}), 3,
         {1, 2, 3, 4, 5, 6}},
        {"interlaced_rgb", interlaced, 3, {0, 1, 2, 3, 4, 5}},
    };
}

class PngReaderDecoded : public testing::TestWithParam<PngDecodedCase> {};

TEST_P(PngReaderDecoded, GivesRgbOrRgbaSurfaces)
{
    const PngDecodedCase& c = GetParam();
    MemoryStream source(encodePng(c.picture));
    const std::unique_ptr<Surface> surface = Png::Read(&source);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, c.picture.width);
    EXPECT_EQ(surface->height, c.picture.height);
    EXPECT_EQ(surface->bytesPerPixel, c.bytesPerPixel);
    const std::vector<unsigned char> first(surface->pixels.get(), surface->pixels.get() + c.firstPixels.size());
    EXPECT_EQ(first, c.firstPixels);
    // Comparing the whole surface with the packed rows also requires that the surface has no
    // padding between rows.
    if (c.picture.interlaced)
        EXPECT_EQ(std::vector<unsigned char>(surface->pixels.get(), surface->pixels.get() + surface->Bytes()),
                  c.picture.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, PngReaderDecoded, testing::ValuesIn(pngDecodedCases()),
                         [](const testing::TestParamInfo<PngDecodedCase>& info) { return std::string(info.param.name); });

std::vector<unsigned char> pngTestPhoto()
{
    PngPicture picture = pngTestPicture(PNG_COLOR_TYPE_RGB, 8, std::vector<unsigned char>(40 * 30 * 3), 40, 30);
    // ReadsThroughAFileObject computes the same formula for one byte, so the two must change
    // together.
    for (std::size_t i = 0; i < picture.rows.size(); ++i)
        picture.rows[i] = static_cast<unsigned char>((i * 37) ^ (i >> 5));
    return encodePng(picture);
}

TEST(PngReader, ATruncatedStreamGivesNoSurfaceWhereverItEnds)
{
    const std::vector<unsigned char> whole = pngTestPhoto();
    // Shows first that the uncut stream decodes, so each failure below is due to the cut.
    MemoryStream complete(whole);
    ASSERT_NE(Png::Read(&complete), nullptr);
    // In the signature, in the header, in the image data (early, middle, last byte) and in the end chunk.
    for (const std::size_t length : {std::size_t(0), std::size_t(5), std::size_t(20), std::size_t(40), whole.size() / 2,
                                     whole.size() - 20, whole.size() - 13, whole.size() - 1}) {
        // Signature and header chunk take 33 bytes and the end chunk 12. A cut of 13 therefore
        // removes the end chunk and the last CRC byte of the chunk before it, and a cut of 1
        // spoils only the end chunk.
        MemoryStream source(std::vector<unsigned char>(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
        testing::internal::CaptureStdout();
        const std::unique_ptr<Surface> surface = Png::Read(&source);
        // The capture ends before the expectations, since GoogleTest reports failures on stdout
        // too.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(surface, nullptr) << "cut after " << length << " of " << whole.size() << " bytes";
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with that text.
        EXPECT_EQ(printed.rfind("pr: error ", 0), 0u) << printed;
    }
}

// A header whose CRC is right, so only the size can refuse it.
std::vector<unsigned char> pngTestHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    // The eight signature bytes, then the header chunk's length of 13, big-endian, and its name.
    std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<unsigned char>(value >> shift));
    // Bit depth 8, colour type 2 (RGB), and zeros for compression, filter and interlace: with
    // width and height these make the 13 data bytes.
    bytes.insert(bytes.end(), {8, 2, 0, 0, 0});
    // A chunk's CRC leaves out its length, so it starts after 8 + 4 bytes and covers 4 of name and
    // 13 of data.
    const uLong crc = crc32(0, bytes.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(crc >> shift));
    return bytes;
}

TEST(PngReader, RefusesAHugePictureFromItsHeader)
{
    // Both sides too large, then the width alone and the height alone by one, so each limit is
    // tested by itself.
    for (const auto& [width, height] :
         {std::pair{100000u, 100000u}, std::pair{std::uint32_t(Png::kMaxWidth) + 1, 10u},
          std::pair{10u, std::uint32_t(Png::kMaxHeight) + 1}}) {
        MemoryStream source(pngTestHeaderOnly(width, height));
        testing::internal::CaptureStdout();
        const std::unique_ptr<Surface> surface = Png::Read(&source);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(surface, nullptr);
        EXPECT_NE(printed.find("pr: error"), std::string::npos) << printed;
        EXPECT_NE(printed.find("exceeds user limit"), std::string::npos) << printed;
        // Refused before the image data was asked for: the stream was read no further than the header.
        EXPECT_EQ(source.position, source.bytes.size());
    }
    // The same header within the limits is read on until its data runs out.
    MemoryStream small(pngTestHeaderOnly(10, 10));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Png::Read(&small), nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("exceeds user limit"), std::string::npos) << printed;
}

// A chunk as it stands in a PNG stream: length, name, data and the CRC of name and data.
std::vector<unsigned char> pngTestChunk(const char* name, std::uint32_t claimedLength, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> bytes;
    // The claimed length is written as given and may differ from the data that follows; the CRC
    // below covers the data really present.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(claimedLength >> shift));
    bytes.insert(bytes.end(), name, name + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    const uLong crc = crc32(0, bytes.data() + 4, uInt(4 + data.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(crc >> shift));
    return bytes;
}

TEST(PngReader, SideChunksAreSkippedUnreadHoweverLargeTheyClaimToBe)
{
    // A text chunk that claims 1.7 GB, in a stream of a few dozen bytes.
    std::vector<unsigned char> bytes = pngTestHeaderOnly(9, 5);
    // 0x67FFFF00 is 1,744,830,208, below the 2^31 - 1 that PNG allows for a chunk, so the length
    // itself is legal. Only 3 data bytes follow.
    const std::vector<unsigned char> text = pngTestChunk("tEXt", 0x67FFFF00u, {'k', 0, 'v'});
    bytes.insert(bytes.end(), text.begin(), text.end());
    MemoryStream source(bytes);
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Png::Read(&source), nullptr);
    testing::internal::GetCapturedStdout();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak of the process, in kilobytes on Linux, so the bound is 64 MB, far
    // below the claimed size.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";

    // A picture with a text chunk before its data still decodes.
    const std::vector<unsigned char> photo = pngTestPhoto();
    // The first 33 bytes are 8 of signature and 25 of header chunk; the header must stay first, so
    // the note goes right behind it.
    std::vector<unsigned char> withText(photo.begin(), photo.begin() + 33);
    const std::vector<unsigned char> note = pngTestChunk("tEXt", 5, {'k', 0, 'v', 'a', 'l'});
    withText.insert(withText.end(), note.begin(), note.end());
    withText.insert(withText.end(), photo.begin() + 33, photo.end());
    MemoryStream annotated(withText);
    const std::unique_ptr<Surface> surface = Png::Read(&annotated);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 40);
}

TEST(PngReader, DamagedOrMissingStreamsGiveNoSurface)
{
    EXPECT_EQ(Png::Read(nullptr), nullptr);
    std::vector<unsigned char> damaged = pngTestPhoto();
    // Flipping all bits is sure to change the byte, and the middle of this stream lies in the
    // compressed image data.
    damaged[damaged.size() / 2] ^= 0xFF;
    MemoryStream source(damaged);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Png::Read(&source), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("pr: error"), std::string::npos);
    MemoryStream notPng(std::vector<unsigned char>(100, 'x'));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Png::Read(&notPng), nullptr);
    testing::internal::GetCapturedStdout();
}

TEST(PngReader, ReadsThroughAFileObject)
{
    const std::vector<unsigned char> bytes = pngTestPhoto();
    // The cast only satisfies fmemopen's signature: mode "rb" does not write. The vector is
    // declared before the file and so outlives it.
    FileObject file(fmemopen(const_cast<unsigned char*>(bytes.data()), bytes.size(), "rb"));
    const std::unique_ptr<Surface> surface = Png::Read(&file);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 40);
    EXPECT_EQ(surface->height, 30);
    // Index 365 is row 3, pixel 1, third channel. 365 * 37 ends in the byte 0xC1, and 365 >> 5 is
    // 0x0B, so the byte expected is 0xCA.
    const std::size_t i = 3 * 40 * 3 + 5;
    EXPECT_EQ(surface->pixels[i], static_cast<unsigned char>((i * 37) ^ (i >> 5)));
}

} // namespace
