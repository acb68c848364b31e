// Reads each PNG named on the command line with zxing-cpp (EAN-13 only, trying harder) and prints
// one line per picture: the file, the digits read (or "-") and the microseconds the read took.
// The pictures are decoded by the same PNG reader as the engine's, outside the time.
#include "barcodeimage/FileObject.h"
#include "barcodeimage/Png.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13);
    hints.setTryHarder(true);
    hints.setTryRotate(false);
    for (int i = 1; i < argc; ++i) {
        FileObject file(std::fopen(argv[i], "rb"));
        std::unique_ptr<Surface> surface = Png::Read(&file);
        std::string text = "-";
        long long micros = 0;
        if (surface) {
            const auto begin = std::chrono::steady_clock::now();
            const ZXing::ImageView view(surface->pixels.get(), surface->width, surface->height,
                                        surface->bytesPerPixel == 3 ? ZXing::ImageFormat::RGB : ZXing::ImageFormat::RGBX);
            const ZXing::Result result = ZXing::ReadBarcode(view, hints);
            micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
            if (result.isValid())
                text = result.text();
        }
        std::printf("%s %s %lld\n", argv[i], text.c_str(), micros);
    }
    return 0;
}
