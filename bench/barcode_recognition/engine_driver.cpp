// Reads each PNG named on the command line with the image barcode engine and prints one line per
// picture: the file, the digits read (or "-") and the microseconds the read took.
#include "barcodeimage/Barcode.h"
#include "barcodeimage/FileObject.h"
#include "barcodeimage/Png.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The engine prints its attempts on standard output; the results go to the original stream.
    std::FILE* results = fdopen(dup(STDOUT_FILENO), "w");
    std::freopen("/dev/null", "w", stdout);
    for (int i = 1; i < argc; ++i) {
        FileObject file(std::fopen(argv[i], "rb"));
        std::unique_ptr<Surface> surface = Png::Read(&file);
        char text[14] = {};
        std::memset(text, '.', 13);
        const auto begin = std::chrono::steady_clock::now();
        const int found = surface ? BarcodeScan(surface.get(), text) : 0;
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
        std::fprintf(results, "%s %s %lld\n", argv[i], found ? text : "-", static_cast<long long>(micros));
    }
    std::fclose(results);
    return 0;
}
