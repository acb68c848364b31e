#include "barcodeimage/Surface.h"

#include <gtest/gtest.h>

namespace {

// A surface whose every pixel holds its own column and row, so a copied pixel tells where it came from.
std::unique_ptr<Surface> surfaceTestNumbered(int width, int height, int bytesPerPixel)
{
    auto surface = std::make_unique<Surface>(width, height, bytesPerPixel);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = surface->pixels.get() + (std::size_t(y) * width + x) * bytesPerPixel;
            for (int c = 0; c < bytesPerPixel; ++c)
                pixel[c] = static_cast<unsigned char>(c == 0 ? x + 1 : c == 1 ? y + 1 : 7);
        }
    return surface;
}

struct SurfaceBlitCase {
    const char* name;
    int bytesPerPixel;
    int dx, dy, sx, sy, w, h;
    // The rectangle of the destination that must change, and the source pixel its corner takes.
    int changedX, changedY, changedW, changedH, fromX, fromY;
};

class SurfaceBlit : public testing::TestWithParam<SurfaceBlitCase> {};

TEST_P(SurfaceBlit, CopiesTheClippedRectangleAndNothingElse)
{
    const SurfaceBlitCase& c = GetParam();
    const auto source = surfaceTestNumbered(10, 10, c.bytesPerPixel);
    Surface target(100, 100, c.bytesPerPixel);
    target.Blit(source.get(), c.dx, c.dy, c.sx, c.sy, c.w, c.h);
    int changed = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const unsigned char* pixel = target.pixels.get() + (std::size_t(y) * 100 + x) * c.bytesPerPixel;
            const bool inside = x >= c.changedX && x < c.changedX + c.changedW && y >= c.changedY
                                && y < c.changedY + c.changedH;
            if (!inside) {
                for (int k = 0; k < c.bytesPerPixel; ++k)
                    ASSERT_EQ(pixel[k], 0) << "pixel " << x << "," << y << " changed";
                continue;
            }
            ++changed;
            EXPECT_EQ(pixel[0], c.fromX + (x - c.changedX) + 1) << x << "," << y;
            if (c.bytesPerPixel > 1)
                EXPECT_EQ(pixel[1], c.fromY + (y - c.changedY) + 1) << x << "," << y;
        }
    EXPECT_EQ(changed, c.changedW * c.changedH);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceBlit,
    testing::Values(
        // A 10 x 10 source at (95, 95) of a 100 x 100 surface: a 5 x 5 block.
        SurfaceBlitCase{"corner_rgb", 3, 95, 95, 0, 0, 10, 10, 95, 95, 5, 5, 0, 0},
        SurfaceBlitCase{"corner_rgba", 4, 95, 95, 0, 0, 10, 10, 95, 95, 5, 5, 0, 0},
        SurfaceBlitCase{"corner_gray", 1, 95, 95, 0, 0, 10, 10, 95, 95, 5, 5, 0, 0},
        SurfaceBlitCase{"inner_part", 3, 20, 30, 2, 3, 4, 5, 20, 30, 4, 5, 2, 3},
        SurfaceBlitCase{"wider_than_source", 3, 0, 0, 6, 7, 50, 50, 0, 0, 4, 3, 6, 7},
        SurfaceBlitCase{"negative_size", 3, 5, 5, 0, 0, -3, 4, 0, 0, 0, 0, 0, 0},
        SurfaceBlitCase{"past_the_target", 3, 100, 100, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0},
        SurfaceBlitCase{"negative_target", 3, -4, -4, 0, 0, 10, 10, 0, 0, 10, 10, 0, 0},
        // Before the source's first column and row: only the part inside it is copied, where it
        // would have landed.
        SurfaceBlitCase{"negative_source", 3, 50, 50, -3, -2, 6, 6, 53, 52, 3, 4, 0, 0}),
    [](const testing::TestParamInfo<SurfaceBlitCase>& info) { return std::string(info.param.name); });

TEST(Surface, WithoutRowsOrColumnsHasNoPixels)
{
    for (const auto& [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, 5}}) {
        Surface surface(w, h, 3);
        EXPECT_EQ(surface.pixels, nullptr);
        EXPECT_EQ(surface.Bytes(), 0u);
        const auto source = surfaceTestNumbered(4, 4, 3);
        surface.Blit(source.get(), 0, 0, 0, 0, 4, 4); // nothing to copy into, nothing happens
    }
    Surface surface(7, 5, 4);
    EXPECT_EQ(surface.Bytes(), 140u);
    ASSERT_NE(surface.pixels, nullptr);
    Surface empty(0, 0, 4);
    surface.Blit(&empty, 0, 0, 0, 0, 3, 3);
    surface.Blit(nullptr, 0, 0, 0, 0, 3, 3);
    for (std::size_t i = 0; i < surface.Bytes(); ++i)
        ASSERT_EQ(surface.pixels[i], 0);
}

} // namespace
