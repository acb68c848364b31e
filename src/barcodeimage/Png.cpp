#include "barcodeimage/Png.h"

#include "barcodeimage/RWObject.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

void pngReaderReadBytes(png_structp png, png_bytep buffer, png_size_t length)
{
    auto* source = static_cast<RWObject*>(png_get_io_ptr(png));
    // A short read would leave libpng decoding whatever the buffer held before.
    if (source->Read(buffer, length, 1) != 1)
        png_error(png, "Read Error: the stream ended early");
}

void pngReaderError(png_structp png, png_const_charp message)
{
    std::printf("pr: error %s\n", message);
    std::fflush(stdout);
    png_longjmp(png, 1);
}

void pngReaderWarning(png_structp, png_const_charp message)
{
    std::printf("pr: warning %s\n", message);
}

// libpng leaves by a long jump: between setjmp and the end of this function only plain pointers
// are alive, and the jump's landing frees each of them.
Surface* pngReaderDecode(RWObject* source)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngReaderError, pngReaderWarning);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    Surface* volatile surface = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        delete surface;
        return nullptr;
    }

    png_set_read_fn(png, source, pngReaderReadBytes);
    png_set_user_limits(png, Png::kMaxWidth, Png::kMaxHeight);
    // Only the picture, its palette and its transparency are used: every other chunk is skipped
    // unread, so a text or profile chunk that claims gigabytes is never allocated.
    png_set_chunk_malloc_max(png, Png::kMaxChunkBytes);
    static const png_byte skippedChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                            "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skippedChunks, int(sizeof skippedChunks / 5));
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

    png_set_strip_16(png);
    png_set_packing(png);
    const bool gray = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (gray)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (gray)
        png_set_gray_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    png_set_interlace_handling(png);

    png_read_update_info(png, info);
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const int channels = png_get_channels(png, info);
    const int bytesPerPixel = channels == 3 ? 3 : 4;
    // The rows are read straight into the surface: they must be exactly as wide as its rows.
    if ((channels != 3 && channels != 4) || bitDepth != 8
        || png_get_rowbytes(png, info) != png_size_t(width) * png_size_t(bytesPerPixel))
        png_error(png, "unexpected pixel layout after the transforms");

    Surface* made = nullptr;
    try {
        made = new Surface(int(width), int(height), bytesPerPixel);
    } catch (const std::bad_alloc&) {
    }
    if (!made)
        png_error(png, "out of memory for the picture");
    surface = made;
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!rows)
        png_error(png, "out of memory for the row table");
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bytesPerPixel);
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = surface->pixels.get() + std::size_t(i) * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);

    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return surface;
}

} // namespace

std::unique_ptr<Surface> Png::Read(RWObject* source)
{
    if (!source)
        return nullptr;
    return std::unique_ptr<Surface>(pngReaderDecode(source));
}
