#pragma once

#include "barcodeimage/Surface.h"

#include <memory>

class RWObject;

// Decodes a PNG stream into an RGB (3 bytes per pixel) or RGBA (4, when the picture has alpha or
// a transparency chunk) surface. A damaged, truncated or oversized stream gives none, with
// libpng's message on standard output.
class Png {
public:
    // Larger pictures are refused from their header, before anything is allocated for them.
    static constexpr int kMaxWidth = 8192;
    static constexpr int kMaxHeight = 8192;
    // The largest side chunk (text, colour profile) libpng may allocate.
    static constexpr unsigned kMaxChunkBytes = 1u << 20;

    static std::unique_ptr<Surface> Read(RWObject* source);
};
