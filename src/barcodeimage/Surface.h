#pragma once

#include <cstddef>
#include <memory>

// A plain pixel buffer: height rows of width * bytesPerPixel bytes, top row first, no padding.
// The barcode engine reads pictures from it; PNG files are decoded into it.
class Surface {
public:
    Surface(int width, int height, int bytesPerPixel);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // width * bytesPerPixel * height, or 0 for a surface without pixels.
    std::size_t Bytes() const;
    // Copies a w x h rectangle of source at (sx, sy) to (dx, dy), clipped to both surfaces.
    void Blit(const Surface* source, int dx, int dy, int sx, int sy, int w, int h);

    std::unique_ptr<unsigned char[]> pixels;
    int bytesPerPixel = 0;
    int width = 0;
    int height = 0;
};
