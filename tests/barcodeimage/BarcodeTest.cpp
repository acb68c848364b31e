/*
 * Checks the EAN-13 engine from both ends. Whole scans of stored pictures, painted codes and
 * pictures without a code go through one helper that captures what the engine prints, so a test
 * can judge the answer, the caller's buffer and the printed readings together. The later tests
 * drive a Barcode step by step through its public state: locate the code in a band of samples,
 * build a point spread, deconvolve by it, then read digits from the result. Each of those steps
 * works on what the one before left in the object, so the order matters.
 */
#include "barcodeimage/Barcode.h"
#include "barcodeimage/FileObject.h"
#include "barcodeimage/Png.h"

#include "BarcodeImageTestSupport.h"
#include "CBTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using barcodeimagetest::ean13Modules;
using barcodeimagetest::paintEan13;

namespace {

// The caller's buffer: 13 marks the engine may overwrite, then the terminating zero.
struct BarcodeTestText {
    // Copying 14 bytes of the literal takes its 13 marks and its terminating zero.
    char bytes[14];
    BarcodeTestText() { std::memcpy(bytes, "#############", 14); }
    // Takes 13 characters regardless of content, so a zero byte written among them shows up in a
    // comparison instead of cutting the text short.
    std::string str() const { return std::string(bytes, 13); }
};

struct BarcodeScanResult {
    int answer;
    std::string text;
    std::string printed;
};

// GoogleTest allows one stdout capture at a time, so every capture begun here is also ended here,
// before the caller's expectations run.
BarcodeScanResult barcodeTestScan(const Surface* surface)
{
    BarcodeTestText text;
    testing::internal::CaptureStdout();
    const int answer = BarcodeScan(surface, text.bytes);
    return {answer, text.str(), testing::internal::GetCapturedStdout()};
}

struct BarcodeFixtureCase {
    const char* file;
    const char* digits; // what zint encoded, check digit included
};

class BarcodeEngineFixtures : public testing::TestWithParam<BarcodeFixtureCase> {};

// Pictures made by tests/fixtures/barcodes/make-barcodes: zint's codes scaled, blurred, tilted, noisy.
TEST_P(BarcodeEngineFixtures, ReadsTheEncodedDigits)
{
    const BarcodeFixtureCase& c = GetParam();
    const QByteArray path = CBTestPaths::fixtures("/barcodes/").toLocal8Bit() + c.file + ".png";
    FileObject file(std::fopen(path.constData(), "rb"));
    ASSERT_TRUE(file.open) << path.constData();
    const std::unique_ptr<Surface> surface = Png::Read(&file);
    ASSERT_NE(surface, nullptr);
    const BarcodeScanResult result = barcodeTestScan(surface.get());
    EXPECT_EQ(result.answer, 1);
    EXPECT_EQ(result.text, c.digits);
    // The search stops at its first valid reading, which is the last line it printed.
    ASSERT_GE(result.printed.size(), 14u);
    // Fourteen characters are the thirteen digits and the newline; the size assertion before this
    // line keeps the subtraction from wrapping.
    EXPECT_EQ(result.printed.substr(result.printed.size() - 14), std::string(c.digits) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BarcodeEngineFixtures,
    testing::Values(BarcodeFixtureCase{"ean13-m1.6-s18-sharp", "5901234123457"},
                    BarcodeFixtureCase{"ean13-m2-s25-blur1", "4006381333931"},
                    BarcodeFixtureCase{"ean13-m2.5-s15-blur1-noise", "7612345678900"},
                    BarcodeFixtureCase{"ean13-m3-s40-blur2-noise", "9780201379624"},
                    BarcodeFixtureCase{"ean13-m4-s60-blur3-tilt", "5012345678900"},
                    BarcodeFixtureCase{"ean13-m5-s70-blur4-noise", "3000000000007"},
                    BarcodeFixtureCase{"ean13-m6-s80-blur5-tilt", "8711253001202"}),
    [](const testing::TestParamInfo<BarcodeFixtureCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names:
        // "ean13-m1.6-s18-sharp" becomes "ean13_m1_6_s18_sharp".
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(BarcodeEngine, ReadsAPaintedCodeInGrayRgbAndRgba)
{
    // At 3 pixels per module the code is 285 pixels wide, 357 with its quiet zones, so the 900
    // pixel page leaves a wide white margin.
    for (const int bytesPerPixel : {1, 2, 3, 4}) {
        const auto surface = paintEan13(ean13Modules("4006381333931"), 3, 900, 60, 4, bytesPerPixel);
        const BarcodeScanResult result = barcodeTestScan(surface.get());
        EXPECT_EQ(result.answer, 1) << bytesPerPixel << " bytes per pixel";
        EXPECT_EQ(result.text, "4006381333931") << bytesPerPixel << " bytes per pixel";
    }
}

struct BarcodeRefusedCase {
    const char* name;
    // A factory rather than a surface: GoogleTest copies its parameters, and a unique_ptr cannot
    // be copied.
    std::function<std::unique_ptr<Surface>()> make;
};

class BarcodeEngineRefused : public testing::TestWithParam<BarcodeRefusedCase> {};

// Nothing to read, or a picture the search's bands would leave: 0 at once, the buffer untouched,
// nothing printed.
TEST_P(BarcodeEngineRefused, AnswersZeroAndLeavesTheTextAlone)
{
    const std::unique_ptr<Surface> surface = GetParam().make();
    const BarcodeScanResult result = barcodeTestScan(surface.get());
    EXPECT_EQ(result.answer, 0);
    EXPECT_EQ(result.text, "#############");
    EXPECT_EQ(result.printed, "");
}

// Sets every byte to the same level, a fourth channel included, so no weighting of the channels
// can produce contrast.
std::unique_ptr<Surface> barcodeTestFlat(int width, int height, int bytesPerPixel, unsigned char level)
{
    auto surface = std::make_unique<Surface>(width, height, bytesPerPixel);
    std::memset(surface->pixels.get(), level, surface->Bytes());
    return surface;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BarcodeEngineRefused,
    testing::Values(
        BarcodeRefusedCase{"no_surface", [] { return std::unique_ptr<Surface>(); }},
        BarcodeRefusedCase{"no_columns", [] { return std::make_unique<Surface>(0, 100, 3); }},
        BarcodeRefusedCase{"no_rows", [] { return std::make_unique<Surface>(100, 0, 3); }},
        // A readable code, but only 20 rows high.
        BarcodeRefusedCase{"twenty_rows",
                           [] { return paintEan13(ean13Modules("4006381333931"), 3, 900, 20, 4, 3); }},
        BarcodeRefusedCase{"one_row", [] { return paintEan13(ean13Modules("4006381333931"), 3, 900, 1, 4, 3); }},
        BarcodeRefusedCase{"five_bytes_per_pixel", [] { return barcodeTestFlat(50, 50, 5, 0); }},
        // max = min in every band: never located.
        BarcodeRefusedCase{"flat_white", [] { return barcodeTestFlat(640, 480, 3, 255); }},
        BarcodeRefusedCase{"flat_gray", [] { return barcodeTestFlat(300, 21, 4, 128); }},
        BarcodeRefusedCase{"flat_black", [] { return barcodeTestFlat(1, 21, 1, 0); }}),
    [](const testing::TestParamInfo<BarcodeRefusedCase>& info) { return std::string(info.param.name); });

// Differs from the refused "twenty_rows" case by a single row, so the two together pin the limit
// from both sides.
TEST(BarcodeEngine, TheLowestPictureReadIsTwentyOneRows)
{
    const auto surface = paintEan13(ean13Modules("4006381333931"), 3, 900, 21, 4, 3);
    EXPECT_EQ(barcodeTestScan(surface.get()).answer, 1);
}

TEST(BarcodeEngine, AWrongCheckDigitIsNeverAnswered)
{
    // Every digit reads, but the thirteenth is not the check digit of the twelve before it.
    const auto surface = paintEan13(ean13Modules("4006381333932"), 3, 900, 60, 4, 3);
    // The weighted sum of the first twelve digits is 20 + 3 * 23 = 89, which calls for a check
    // digit of 1, not 2.
    const BarcodeScanResult result = barcodeTestScan(surface.get());
    EXPECT_EQ(result.answer, 0);
    // The printed reading shows that the digits were recognised, so the 0 comes from the checksum
    // and not from an unreadable picture.
    EXPECT_NE(result.printed.find("4006381333932\n"), std::string::npos) << result.printed;
}

TEST(BarcodeEngine, PicturesWithoutACodeGiveZero)
{
    // Random bars and spaces of one to four modules, and noise: nothing passes for a code.
    std::mt19937 random(69);
    // The generator has a fixed seed and is used without a distribution, so its numbers, and with
    // them the pictures, are the same on every run.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string modules;
        while (modules.size() < 95)
            modules += std::string(1 + random() % 4, modules.size() % 2 ? '0' : '1');
        // The last run can carry the length to 98; this cuts it back to the 95 modules of a real
        // code.
        modules.resize(95);
        // The first module is a bar because the loop starts at length 0; forcing the last one
        // gives the pattern dark edges on both sides, as a real code has.
        modules.back() = '1';
        const auto surface = paintEan13(modules, 3, 900, 40, 4, 3);
        EXPECT_EQ(barcodeTestScan(surface.get()).answer, 0) << modules;
    }
    Surface noise(640, 48, 3);
    for (std::size_t i = 0; i < noise.Bytes(); ++i)
        noise.pixels[i] = static_cast<unsigned char>(random());
    EXPECT_EQ(barcodeTestScan(&noise).answer, 0);
}

TEST(BarcodeEngine, LeftDigitsWhoseParityMatchesNoFirstDigitLeaveByteZero)
{
    // All six left digits in the G set: no first digit has that parity.
    const auto surface = paintEan13(ean13Modules("4006381333931", 0x3F), 3, 900, 40, 4, 3);
    // The engine's steps are taken by hand because the scan's answer alone would not show which
    // digits were read.
    Barcode barcode;
    barcode.GetData(surface.get(), 0.5f, 5);
    ASSERT_TRUE(barcode.PreLocateBarcode());
    // Cuts a window with 25 samples of margin on each side and moves the marks into it. With start
    // 300 and end 585, offset is 275, length 335, and the marks become 25 and 310. The length has
    // to be computed before end is shifted.
    barcode.offset = barcode.start - 25;
    const int length = barcode.end + 25 - barcode.offset;
    barcode.start -= barcode.offset;
    barcode.end -= barcode.offset;
    barcode.middle -= barcode.offset;
    int best = 0;
    BarcodeTestText text;
    // The width of the blur is not known beforehand, so widths from 3 to 24 are tried until one
    // yields all twelve digits.
    for (int w = 3; w <= 24 && best < 12; ++w) {
        barcode.CreatePointSpread(float(w), 2);
        barcode.Deconvolute(barcode.data, barcode.pointSpread, unsigned(barcode.offset), length);
        // A fresh buffer for each width keeps digits of a poorer attempt from mixing with those of
        // a better one.
        BarcodeTestText attempt;
        const int count = barcode.LocateBarcode(attempt.bytes);
        if (count > best) {
            best = count;
            text = attempt;
        }
    }
    // The count covers the twelve digits drawn as bars; the first digit exists only in the parity
    // of the left half, so its mark stays.
    EXPECT_EQ(best, 12);
    EXPECT_EQ(text.str(), "#006381333931");
    EXPECT_EQ(barcodeTestScan(surface.get()).answer, 0);
}

TEST(BarcodeEngine, AFlatBandIsNotLocatedAndStaysFinite)
{
    Barcode barcode;
    // With max = min, scaling by the range would divide by zero; the samples must come back
    // unchanged. The marks end up at a quarter, three quarters and half of the 1024 samples.
    barcode.data.assign(1024, 0.4f);
    EXPECT_FALSE(barcode.PreLocateBarcode());
    EXPECT_EQ(barcode.start, 256);
    EXPECT_EQ(barcode.end, 768);
    EXPECT_EQ(barcode.middle, 512);
    for (const float v : barcode.data)
        ASSERT_EQ(v, 0.4f);

    // Hands the digit reader a flat signal directly, with the same 25 samples of margin as a
    // located window.
    barcode.deconvolved.assign(300, 1.0f);
    barcode.start = 25;
    barcode.end = 275;
    barcode.middle = 150;
    BarcodeTestText text;
    EXPECT_EQ(barcode.LocateBarcode(text.bytes), 0);
    EXPECT_EQ(text.str(), "#############");
}

TEST(BarcodeEngine, ValueInterpolatesInsideAndAnswersHalfOutside)
{
    Barcode barcode;
    barcode.deconvolved = {0.0f, 1.0f, 0.5f, 0.25f};
    // Module m sits at b + c (m + 0.5) + d (m + 0.5)^2.
    EXPECT_DOUBLE_EQ(barcode.Value(0, 0.0, 1.0, 0.0), 0.5);
    // Position 1.5 lies halfway between the samples 1.0 and 0.5.
    EXPECT_DOUBLE_EQ(barcode.Value(1, 0.0, 1.0, 0.0), 0.75);
    EXPECT_DOUBLE_EQ(barcode.Value(0, 1.0, 0.0, 0.0), 1.0);
    // Position 2.5 is in the last interval, halfway between 0.5 and 0.25. Position 3.0 is the last
    // sample itself, with no right neighbour, and already answers 0.5 instead of 0.25.
    EXPECT_DOUBLE_EQ(barcode.Value(0, 2.5, 0.0, 0.0), 0.375);
    // Beyond the last sample, and far away or not a number.
    EXPECT_DOUBLE_EQ(barcode.Value(0, 3.0, 0.0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(barcode.Value(10, 0.0, 1.0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(barcode.Value(0, -5.0, 0.0, 0.0), 0.5);
    // Converting 1e300 or NaN to an integer is undefined in C++, so the range has to be checked on
    // the floating-point position. NaN fails every ordered comparison, so the check must be one
    // that it cannot slip past.
    EXPECT_DOUBLE_EQ(barcode.Value(0, 1e300, 1e300, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(barcode.Value(0, std::nan(""), 0.0, 0.0), 0.5);
    barcode.deconvolved.clear();
    EXPECT_DOUBLE_EQ(barcode.Value(0, 0.0, 0.0, 0.0), 0.5);
    // The same parabola taken at x itself, without the half module: 1 + 3 * 2 + 0.5 * 2^2 = 9.
    EXPECT_DOUBLE_EQ(barcode.Offset(2.0, 1.0, 3.0, 0.5), 9.0);
}

TEST(BarcodeEngine, VerifyChecksum)
{
    // For 5901234123457 the weighted sum is 17 + 3 * 22 = 83, so the check digit is 7. The
    // all-zero code covers a sum that is already a multiple of ten, where the digit must be 0 and
    // not 10. The 14-character text begins with a valid code and must still fail.
    const std::pair<const char*, bool> cases[] = {
        {"5901234123457", true}, {"4006381333931", true}, {"0000000000000", true},
        {"5901234123458", false}, // wrong check digit
        {"590123412345", false},  // 12 characters
        {"59012341234570", false},
        {"59012341A3457", false}, // a letter among the first twelve
        {"590123412345X", false}, {"", false}, {".............", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(Barcode::VerifyChecksum(text), valid) << text;
}

TEST(BarcodeEngine, ThePointSpreadIsABoxAroundIndexZeroWithRamps)
{
    Barcode barcode;
    barcode.data.assign(16, 0.0f);
    barcode.CreatePointSpread(8, 2);
    // Width 8 puts the zeros at distance 4 from index 0, and the ramp of 2 gives 0.5 at distance
    // 3. Negative indices wrap to the end, so -1 and -2 are 15 and 14; a box centred elsewhere
    // would shift the deconvolved signal.
    const std::vector<float> expected = {1, 1, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1};
    EXPECT_EQ(std::vector<float>(barcode.pointSpread.begin(), barcode.pointSpread.begin() + 16), expected);
}

TEST(BarcodeEngine, DeconvolutionByAnImpulseScalesBySizeOverOnePlusThree)
{
    // With the kernel a unit impulse, every frequency is divided by 1 + 3 and the unnormalised
    // inverse multiplies by the length: the signal comes back times L / 4.
    Barcode barcode;
    // The two nines lie before the offset of 2 and must not show in the result. With L = 8 the
    // factor is 8 / 4 = 2, so the first output is 1 * 2.
    const std::vector<float> signal = {9, 9, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> impulse(8, 0.0f);
    impulse[0] = 1.0f;
    barcode.Deconvolute(signal, impulse, 2, 8);
    ASSERT_EQ(barcode.deconvolved.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(barcode.deconvolved[i], signal[2 + i] * 2.0f, 1e-4) << i;
}

} // namespace
