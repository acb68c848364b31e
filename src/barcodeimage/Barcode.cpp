/*
 * Reads an EAN-13 number from a picture by undoing blur along single bands of rows. Scan averages
 * a band into data, dark as high, and PreLocateBarcode scales it and guesses start, middle and
 * end. For a range of blur widths, CreatePointSpread and Deconvolute then fill deconvolved from
 * that same data, and LocateBarcode fits the 95 modules to it and looks up the digits. The steps
 * hand over through members, so their order is fixed; a result counts when all 13 digits were
 * found and the checksum agrees.
 */
#include "barcodeimage/Barcode.h"

#include "barcodeimage/Surface.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// EAN-13 code sets, first module in the most significant bit, a bar as 1.
constexpr int kBarcodeLCodes[10] = {0x0D, 0x19, 0x13, 0x3D, 0x23, 0x31, 0x2F, 0x3B, 0x37, 0x0B};
constexpr int kBarcodeGCodes[10] = {0x27, 0x33, 0x1B, 0x21, 0x1D, 0x39, 0x05, 0x11, 0x09, 0x17};
constexpr int kBarcodeRCodes[10] = {0x72, 0x66, 0x6C, 0x42, 0x5C, 0x4E, 0x50, 0x44, 0x48, 0x74};
// Parity of the six left digits for each first digit, first left digit in the most significant
// bit, G as 1.
constexpr int kBarcodeParities[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};

// FFTW's planner is not thread-safe; execution is.
std::mutex& barcodePlannerMutex()
{
    // One mutex for all Barcode objects, built on first use; the language makes that first use
    // thread-safe.
    static std::mutex mutex;
    return mutex;
}

// Min and max over the middle nine tenths of values, then every value scaled to 0..1. A flat
// stretch has nothing to scale: answers false and leaves the values alone.
bool barcodeNormalise(std::vector<float>& values)
{
    // The outer twentieths do not set the range, so a dark picture edge cannot squeeze the bars
    // together; values there may end outside 0..1. With 1024 samples, 51 to 971 are searched. An
    // empty vector gives from = to = 0 and is refused.
    const std::size_t n = values.size();
    const std::size_t from = n / 20;
    const std::size_t to = 19 * n / 20;
    if (from >= to)
        return false;
    const auto [lowest, highest] = std::minmax_element(values.begin() + from, values.begin() + to);
    // Copied before the loop: the iterators point into the values being rewritten, so reading
    // through them there would change the scale halfway.
    const float low = *lowest;
    const float high = *highest;
    if (!(high > low))
        return false;
    for (float& v : values)
        v = (v - low) / (high - low);
    return true;
}

} // namespace

// A fresh Barcode per call, so no scan state carries over. The text needs room for 13 characters,
// and no terminator is written.
int BarcodeScan(const Surface* surface, char* text)
{
    Barcode barcode;
    return barcode.Scan(surface, text) ? 1 : 0;
}

// Tries thin bands at all heights before thicker ones, and returns at the first full, valid read.
// On false the text may still hold characters of failed attempts.
bool Barcode::Scan(const Surface* surface, char* text)
{
    // The bands read rows up to a tenth of the height from their centres: a lower picture would
    // be read outside its rows.
    if (!surface || !text || !surface->pixels || surface->width < 1 || surface->height < kMinimumHeight
        || surface->bytesPerPixel < 1 || surface->bytesPerPixel > 4)
        return false;

    std::string bestText(13, '.');
    int bestCount = -1;
    for (int rows = 5; rows <= 10; rows += 5) {
        for (float y = 0.2f; y < 0.8; y += 0.05f) {
            GetData(surface, y, rows);
            if (!PreLocateBarcode())
                continue;
            // Crops to the bars plus up to 25 samples on either side, and moves the three
            // positions into the crop's coordinates, since deconvolved begins at offset. Start 300
            // and end 900 give offset 275, length 650, and a new start of 25 and end of 625.
            offset = start > 25 ? start - 25 : 0;
            const int limit = std::min(end + 25, int(data.size()));
            start -= offset;
            end -= offset;
            middle -= offset;
            const unsigned long length = static_cast<unsigned long>(limit - offset);
            for (int w = 3; w <= 24; ++w) {
                CreatePointSpread(float(w), 2.0f);
                Deconvolute(data, pointSpread, unsigned(offset), length);
                const int count = LocateBarcode(text);
                const std::string attempt(text, 13);
                const bool valid = VerifyChecksum(attempt);
                if (count > bestCount || (count == bestCount && valid)) {
                    bestText = attempt;
                    std::printf("%s\n", bestText.c_str());
                    bestCount = count;
                }
                // Both tests are needed: a count of 13 proves that this attempt wrote all the
                // characters, and the checksum catches bars read as a wrong digit.
                if (count == 13 && valid)
                    return true;
            }
        }
    }
    return false;
}

void Barcode::GetData(const Surface* surface, float y, int rows)
{
    data.clear();
    if (!surface || !surface->pixels || surface->width < 1 || surface->height < 1 || rows < 1)
        return;
    const int W = surface->width;
    const int H = surface->height;
    const int P = surface->bytesPerPixel;
    const int used = std::min(P, 3);
    // The band is centred on y: height 480, y 0.2 and 5 rows give rows 94 to 98.
    const float top = float(H) * y - float(rows / 2);
    std::vector<const unsigned char*> band(rows);
    for (int i = 0; i < rows; ++i) {
        const int row = std::clamp(int(float(i) + top), 0, H - 1);
        band[i] = surface->pixels.get() + std::size_t(row) * std::size_t(W) * std::size_t(P);
    }
    data.reserve(std::max(W, 1024));
    // 765 is three channels at 255, so white gives 0 and black 1. With one channel white gives
    // about 0.67; the later normalising stretches that range. A fourth byte is not read.
    const float scale = float(rows) * 765.0f;
    for (int x = 0; x < W; ++x) {
        int sum = 0;
        for (int i = 0; i < rows; ++i) {
            const unsigned char* pixel = band[i] + std::size_t(x) * std::size_t(P);
            for (int c = 0; c < used; ++c)
                sum += pixel[c];
        }
        data.push_back(1.0f - float(sum) / scale);
    }
    // Repeating the last sample adds no edge that could pass for a bar.
    while (data.size() < 1024)
        data.push_back(data.back());
}

bool Barcode::PreLocateBarcode()
{
    const int N = int(data.size());
    start = N / 4;
    end = 3 * N / 4;
    middle = (start + end) / 2;
    // A flat band (max = min) has no bars to find.
    if (!barcodeNormalise(data))
        return false;

    std::vector<int> edges;
    bool rising = false;
    int changes = 0;
    bool started = false;
    bool inBar = false;
    // The gap that counts as a quiet zone, about a 38th of the row: 26 samples for 1024.
    const int quiet = (3 * N / 2) / 57;
    for (int j = 0; j < N; ++j) {
        const float v = data[j];
        // Counts turns between rising and falling. An ideal EAN-13 has 30 bars and so about 59
        // peaks and dips; asking for 48 below leaves room for some that blur has merged.
        if (j > 0 && (v > data[j - 1]) != rising) {
            ++changes;
            rising = !rising;
        }
        if (inBar) {
            if (v < 0.25f) {
                edges.push_back(j);
                inBar = false;
            }
        } else if (v > 0.2f || j == N - 1) {
            // The last sample is handled like a new bar, so a code followed by blank space up to
            // the row's end is still judged.
            if (!edges.empty()) {
                const int first = edges.front();
                const int last = edges.back();
                // Accepted when a quiet zone came before, the gap after the last bar exceeds six
                // modules, and the bars span over a seventh of the row. Bars from 300 to 680 need
                // a gap above 24 samples.
                if (started && changes >= 48 && edges.size() >= 4 && j - last > 6 * (last - first) / 95
                    && 3 * j > N && last - first > N / 7) {
                    start = first;
                    end = last;
                    middle = (first + last) / 2;
                    return true;
                }
            }
            // A wide gap before this bar makes it a new first edge and drops what was collected.
            // Past two thirds of the row the collected edges are kept, as too little room is left
            // to start over.
            if ((edges.empty() && j > quiet)
                || (edges.size() >= 2 && j - edges.back() > quiet && 3 * j / 2 < N)) {
                edges.clear();
                started = true;
                changes = 0;
            }
            inBar = true;
            edges.push_back(j);
        }
    }
    return false;
}

// A flat top with sloping sides, centred on index 0 and wrapping round to the end. Width 10 and
// ramp 2 give 1, 1, 1, 1, 0.5, then N - 10 zeros, then 0, 0.5, 1, 1, 1.
void Barcode::CreatePointSpread(float width, float ramp)
{
    const std::size_t N = data.size();
    pointSpread.clear();
    for (int k = 0; float(k) < width / 2 - ramp; ++k)
        pointSpread.push_back(1.0f);
    for (int k = 0; float(k) < ramp; ++k)
        pointSpread.push_back((ramp - float(k)) / ramp);
    for (int k = 0; width + float(k) < float(N); ++k)
        pointSpread.push_back(0.0f);
    for (int k = 0; float(k) < ramp; ++k)
        pointSpread.push_back(float(k) / ramp);
    while (pointSpread.size() < N)
        pointSpread.push_back(1.0f);
}

// A length of 0 means up to the signal's end. The kernel is read from its index 0 whatever first
// is. If nothing can be computed, deconvolved stays empty, which LocateBarcode answers with 0.
void Barcode::Deconvolute(const std::vector<float>& signal, const std::vector<float>& kernel, unsigned first,
                          unsigned long length)
{
    deconvolved.clear();
    if (length == 0)
        length = signal.size();
    if (first >= signal.size())
        return;
    length = std::min<unsigned long>(length, signal.size() - first);
    length = std::min<unsigned long>(length, kernel.size());
    if (length == 0)
        return;
    const int L = int(length);
    // The spectrum of real input is symmetric, so FFTW stores just this half.
    const int bins = L / 2 + 1;

    double* x = static_cast<double*>(fftw_malloc(sizeof(double) * L));
    double* k = static_cast<double*>(fftw_malloc(sizeof(double) * L));
    double* y = static_cast<double*>(fftw_malloc(sizeof(double) * L));
    fftw_complex* X = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins));
    fftw_complex* K = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins));
    fftw_complex* Y = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins));
    if (x && k && y && X && K && Y) {
        fftw_plan forwardSignal;
        fftw_plan forwardKernel;
        fftw_plan backward;
        {
            // Held for planning alone, so that other threads can run their transforms meanwhile.
            std::lock_guard<std::mutex> lock(barcodePlannerMutex());
            forwardSignal = fftw_plan_dft_r2c_1d(L, x, X, FFTW_ESTIMATE);
            forwardKernel = fftw_plan_dft_r2c_1d(L, k, K, FFTW_ESTIMATE);
            backward = fftw_plan_dft_c2r_1d(L, Y, y, FFTW_ESTIMATE);
        }
        for (int i = 0; i < L; ++i) {
            x[i] = signal[first + i];
            k[i] = kernel[i];
        }
        fftw_execute(forwardSignal);
        fftw_execute(forwardKernel);
        for (int j = 0; j < bins; ++j) {
            const std::complex<double> sx(X[j][0], X[j][1]);
            const std::complex<double> sk(K[j][0], K[j][1]);
            // Division by the kernel's spectrum, damped: the 3 keeps the divisor above zero where
            // the kernel has almost no strength, and so holds noise down. A kernel value of 3
            // gives a gain of 3/12, not 1/3.
            const std::complex<double> q = sx * std::conj(sk) / (std::norm(sk) + 3.0);
            Y[j][0] = q.real();
            Y[j][1] = q.imag();
        }
        fftw_execute(backward);
        // FFTW does not divide by L, so the values are L times too large; LocateBarcode's
        // normalising removes the factor.
        deconvolved.assign(y, y + L);
        std::lock_guard<std::mutex> lock(barcodePlannerMutex());
        fftw_destroy_plan(forwardSignal);
        fftw_destroy_plan(forwardKernel);
        fftw_destroy_plan(backward);
    }
    fftw_free(x);
    fftw_free(k);
    fftw_free(y);
    fftw_free(X);
    fftw_free(K);
    fftw_free(Y);
}

// Brightness at a module's centre, interpolated between two samples: b 25, c 3, d 0 and module 2
// give position 32.5, the mean of samples 32 and 33. Outside the signal 0.5 favours neither bar
// nor space.
double Barcode::Value(int module, double b, double c, double d) const
{
    const double m = module + 0.5;
    const double p = b + c * m + d * m * m;
    const double n = double(deconvolved.size());
    // Checked before the cast: a position far outside (or not a number) has no integer part to take.
    if (!(p > -1.0 && p < n - 1.0))
        return 0.5;
    const int i = int(p);
    if (i < 0 || std::size_t(i) + 1 >= deconvolved.size())
        return 0.5;
    const double f = p - i;
    return (1.0 - f) * deconvolved[i] + f * deconvolved[i + 1];
}

double Barcode::Offset(double m, double b, double c, double d) const
{
    return b + c * m + d * m * m;
}

// Sums the modules whose colour is the same for any number, bars added and spaces subtracted: the
// guards, and the first and last module of each digit. A perfect fit on 0..1 values gives 18.
double Barcode::Score(double b, double c, double d) const
{
    auto V = [&](int module) { return Value(module, b, c, d); };
    double s = V(0) - V(1) + V(2);
    for (int k = 0; k < 6; ++k)
        s += -V(3 + 7 * k) + V(9 + 7 * k);
    s += -V(45) + V(46) - V(47) + V(48) - V(49);
    for (int k = 0; k < 6; ++k)
        s += V(50 + 7 * k) - V(56 + 7 * k);
    s += V(92) - V(93) + V(94);
    return s;
}

void Barcode::OptimizeLocation()
{
    moduleStart = start;
    endPosition = end;
    // Solves b + c * m + d * m * m for the curve through start at 0, middle at 47.5 and end at 95.
    // Start 25, middle 167 and end 310 give a curvature of 2/9025 and a module width of about
    // 2.98.
    curvature = float(float((middle - start) * (-2) + (end - start)) * 2.0f / 95.0f / 95.0f);
    moduleWidth = -95.0 * curvature + double(float(end - start) / 95.0f);

    double s = Score(moduleStart, moduleWidth, curvature);
    // Each kept step raises the score, so the climb ends; the cap only bounds its time.
    for (int round = 0; round < 100000; ++round) {
        bool kept = false;
        // Changes the member itself, because Score is given the members' current values; a step
        // that does not help is put back.
        auto attempt = [&](double& parameter, double step) {
            const double before = parameter;
            parameter += step;
            const double trial = Score(moduleStart, moduleWidth, curvature);
            if (trial > s) {
                s = trial;
                kept = true;
            } else {
                parameter = before;
            }
        };
        attempt(moduleStart, 0.1);
        attempt(moduleStart, -0.1);
        attempt(moduleWidth, 0.01);
        attempt(moduleWidth, -0.01);
        attempt(curvature, 0.00005);
        attempt(curvature, -0.00005);
        if (!kept)
            break;
    }
    endPosition = moduleStart + 95 * moduleWidth + 9025 * curvature;
}

// Returns how many of the 13 characters were found. A digit without a match leaves its place in
// text as it was.
int Barcode::LocateBarcode(char* text, const std::string&)
{
    // A flat crop has no modules to read.
    if (!barcodeNormalise(deconvolved))
        return 0;
    OptimizeLocation();
    auto V = [&](int module) { return Value(module, moduleStart, moduleWidth, curvature); };
    // Bits of the inner five modules of a digit, between its space and bar references.
    auto innerPattern = [&](int a, double space, double bar) {
        int bits = 0;
        for (int m = a + 1; m <= a + 5; ++m) {
            const double u = V(m);
            const double p = V(m - 1);
            const double n = V(m + 1);
            bool isBar;
            // Clear values are settled by the references. In between, a dip is a space and a peak
            // a bar, since blur keeps narrow modules from reaching full strength. On a slope the
            // value must beat both its neighbours' mean and the references' mean.
            if (u < space)
                isBar = false;
            else if (u > bar)
                isBar = true;
            else if (u < p && u < n)
                isBar = false;
            else if (u > p && u > n)
                isBar = true;
            else
                isBar = 2 * u > p + n && 2 * u > space + bar;
            bits |= (isBar ? 1 : 0) << (a + 6 - m);
        }
        return bits;
    };

    int count = 0;
    int parity = 0;
    for (int k = 0; k < 6; ++k) {
        const int a = 3 + 7 * k;
        // Left digits begin with a space and end with a bar, so bit 6 stays 0 and bit 0 is set.
        // Bars at a + 3 and a + 4 give 0x0C, then 0x0D, the L code of 0.
        const int pattern = innerPattern(a, V(a), V(a + 6)) | 0x01;
        for (int digit = 0; digit < 10; ++digit) {
            if (pattern == kBarcodeLCodes[digit] || pattern == kBarcodeGCodes[digit]) {
                text[k + 1] = char('0' + digit);
                ++count;
                parity = (parity << 1) | (pattern == kBarcodeGCodes[digit] ? 1 : 0);
                break;
            }
        }
    }
    // The first digit has no bars of its own; the L and G choices spell it. G at the third, fifth
    // and sixth digit gives 0x0B, which means 1.
    for (int digit = 0; digit < 10; ++digit) {
        if (parity == kBarcodeParities[digit]) {
            text[0] = char('0' + digit);
            ++count;
            break;
        }
    }
    for (int k = 0; k < 6; ++k) {
        const int a = 50 + 7 * k;
        // Mirrored on the right: the bar comes first and the space last, so the references swap
        // and bit 6 is set.
        const int pattern = innerPattern(a, V(a + 6), V(a)) | 0x40;
        for (int digit = 0; digit < 10; ++digit) {
            if (pattern == kBarcodeRCodes[digit]) {
                text[7 + k] = char('0' + digit);
                ++count;
                break;
            }
        }
    }
    return count;
}

bool Barcode::VerifyChecksum(const std::string& text)
{
    if (text.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        sum += (text[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    // Adding 9 first makes a sum ending in 0 give check digit 0, not 10. For 123456789012 the sum
    // is 92, 101 % 10 is 1, and the check digit is 8.
    return text[12] == char('0' + (9 - (sum + 9) % 10));
}
