/*
 * Allocates a tightly packed pixel buffer and copies rectangles between two such buffers. A
 * surface with a dimension of zero or less keeps a null buffer, which the copy tests for first.
 * The copy trims its rectangle until it lies inside both surfaces, then moves it row by row; it
 * converts no pixels, so both sides need the same bytes per pixel.
 */
#include "barcodeimage/Surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

Surface::Surface(int width_, int height_, int bytesPerPixel_)
    : bytesPerPixel(bytesPerPixel_), width(width_), height(height_)
{
    // make_unique clears the array, so a new surface starts with every byte 0.
    if (width > 0 && height > 0 && bytesPerPixel > 0)
        pixels = std::make_unique<unsigned char[]>(Bytes());
}

std::size_t Surface::Bytes() const
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return 0;
    // Widened before multiplying: 50000 x 50000 x 4 would overflow an int.
    return std::size_t(width) * std::size_t(bytesPerPixel) * std::size_t(height);
}

void Surface::Blit(const Surface* source, int dx, int dy, int sx, int sy, int w, int h)
{
    if (!source || !source->pixels || !pixels)
        return;
    const int P = bytesPerPixel;
    if (source->bytesPerPixel != P)
        return;
    w = std::max(w, 0);
    h = std::max(h, 0);
    dx = std::clamp(dx, 0, width);
    dy = std::clamp(dy, 0, height);
    if (dx + w > width)
        w = width - dx;
    if (dy + h > height)
        h = height - dy;
    // A rectangle that starts before the source's first column or row loses the part outside
    // it, so what is copied stays where it would have landed.
    if (sx < 0) {
        // With sx -3, w 10 and dx 5 this leaves w 7, copied from column 0 to column 8.
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    sx = std::min(sx, source->width);
    sy = std::min(sy, source->height);
    if (sx + w > source->width)
        w = source->width - sx;
    if (sy + h > source->height)
        h = source->height - sy;
    if (dx + w > width)
        w = width - dx;
    if (dy + h > height)
        h = height - dy;
    if (h <= 0 || w <= 0)
        return;

    const std::size_t rowBytes = std::size_t(w) * std::size_t(P);
    for (int r = 0; r < h; ++r) {
        const unsigned char* from =
            source->pixels.get() + (std::size_t(sy + r) * std::size_t(source->width) + std::size_t(sx)) * P;
        unsigned char* to = pixels.get() + (std::size_t(dy + r) * std::size_t(width) + std::size_t(dx)) * P;
        std::memmove(to, from, rowBytes);
    }
}
