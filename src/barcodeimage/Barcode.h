#pragma once

#include <string>
#include <vector>

class Surface;

// Reads an EAN-13 code from a picture: a band of rows averaged into a darkness profile, the code's
// first and last bar found, the profile sharpened by deconvolution with box blurs of many widths,
// a 95-module model fitted to it, and each module read as bar or space.
//
// text is the caller's buffer of at least 14 bytes whose byte 13 is zero; bytes 0 to 12 receive
// the digits recognised (one unrecognised keeps its byte). Answers 1 when text then holds 13 digits
// with a valid check digit, else 0. Pictures without pixels, without columns or under 21 rows high
// answer 0 at once.
int BarcodeScan(const Surface* surface, char* text);

class Barcode {
public:
    // The lowest picture the search bands all fit in.
    static constexpr int kMinimumHeight = 21;

    bool Scan(const Surface* surface, char* text);
    void GetData(const Surface* surface, float y, int rows);
    bool PreLocateBarcode();
    void CreatePointSpread(float width, float ramp);
    void Deconvolute(const std::vector<float>& signal, const std::vector<float>& kernel, unsigned first,
                     unsigned long length);
    // Digits recognised, 0 to 13.
    int LocateBarcode(char* text, const std::string& unused = std::string());
    void OptimizeLocation();
    double Score(double b, double c, double d) const;
    double Value(int module, double b, double c, double d) const;
    double Offset(double m, double b, double c, double d) const;
    static bool VerifyChecksum(const std::string& text);

    std::vector<float> data;
    std::vector<float> pointSpread;
    std::vector<float> deconvolved;
    int offset = 0;
    int start = 263;
    int end = 824;
    int middle = 543;
    double moduleStart = 0;
    double endPosition = 0;
    double curvature = 0;
    double moduleWidth = 0;
};
