#include "browse/engine/distribution.h"

#include <cmath>

#include "records/codec.h"

namespace tarvel {

std::array<int64_t, kStops> numericStops(int64_t low, int64_t high) {
    std::array<int64_t, kStops> stops{};
    const double step = (double(high) - double(low)) / 99.0;
    for (int k = 1; k <= kStops; ++k) {
        double v;
        if (k == 1)
            v = double(low);
        else if (k == kStops)
            v = double(high);
        else
            v = double(low) + step * double(k - 1);
        stops[size_t(k - 1)] = int64_t(std::round(v)); // std::round: half away from zero
    }
    return stops;
}

const std::string& stopAlphabet() {
    static const std::string alphabet = [] {
        std::string a;
        for (int c = 1; c <= 255; ++c)
            if (codec::isUpperLetter(uint8_t(c))) a += char(c);
        return a;
    }();
    return alphabet;
}

namespace {

std::string padded(std::string_view s, size_t width) {
    std::string out(s.substr(0, std::min(s.size(), width)));
    out.resize(width, ' ');
    return out;
}

int digitOf(const std::string& alphabet, char c) {
    const auto pos = alphabet.find(c);
    return pos == std::string::npos ? 0 : int(pos) + 1;
}

int64_t value4(const std::string& alphabet, const std::string& four, int64_t base) {
    // Positions beyond the last non-blank character count 0.
    const size_t used = codec::rtrim(four).size();
    int64_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = v * base + (i < used ? digitOf(alphabet, four[i]) : 0);
    return v;
}

} // namespace

std::array<std::string, kStops> textStops(std::string_view low, std::string_view high,
                                          int fieldSize) {
    return textStops(low, high, fieldSize, stopAlphabet());
}

std::array<std::string, kStops> textStops(std::string_view low, std::string_view high,
                                          int fieldSize, const std::string& alphabet) {
    const int64_t base = int64_t(alphabet.size()) + 1;
    const size_t size = size_t(fieldSize);

    const std::string lo = padded(low, size);
    std::string hi = padded(high, size);
    const std::string_view hiTrim = codec::rtrim(hi);
    if (hiTrim.size() < size) {
        std::string ext(hiTrim);
        ext.resize(size + 1, alphabet.empty() ? ' ' : alphabet.back());
        hi = ext;
    }
    size_t prefixLen = 0;
    while (prefixLen < size && prefixLen < hi.size() && lo[prefixLen] == hi[prefixLen])
        ++prefixLen;
    const std::string prefix = lo.substr(0, prefixLen);
    auto four = [&](const std::string& s) {
        std::string f = prefixLen < s.size() ? s.substr(prefixLen, 4) : std::string();
        f.resize(4, ' ');
        return codec::foldText(f);
    };
    const std::string lo4 = four(lo), hi4 = four(hi);
    const int64_t L = value4(alphabet, lo4, base), H = value4(alphabet, hi4, base);
    const int64_t step = (H - L) / 99; // integer division truncates toward zero

    std::array<std::string, kStops> stops;
    stops[0] = padded(prefix + lo4, size);
    stops[kStops - 1] = padded(prefix + hi4, size);
    for (int k = 2; k < kStops; ++k) {
        int64_t v = L + step * (k - 1);
        std::string tail = "    ";
        for (int i = 0; i < 4; ++i) {
            const int64_t d = ((v % base) + base) % base;
            v = (v - d) / base;
            if (d != 0) tail = (std::string(1, alphabet[size_t(d - 1)]) + tail).substr(0, 4);
        }
        stops[size_t(k - 1)] = padded(prefix + tail, size);
    }
    return stops;
}

int thumbForNumber(const std::array<int64_t, kStops>& stops, int64_t value) {
    for (int i = 1; i <= kStops; ++i)
        if (stops[size_t(i - 1)] >= value) return i == 1 ? 0 : i;
    return 100;
}

namespace {
// fold(stop) >= fold(value) blank-padded or cut to the stop's width, compared byte by byte as
// the folded strings would be, without building them: this runs for every new selection.
bool foldedNotLess(std::string_view stop, std::string_view value) {
    for (size_t i = 0; i < stop.size(); ++i) {
        const uint8_t a = codec::fold(uint8_t(stop[i]));
        const uint8_t b = i < value.size() ? codec::fold(uint8_t(value[i])) : uint8_t(' ');
        if (a != b) return a > b;
    }
    return true;
}
} // namespace

int thumbForText(const std::array<std::string, kStops>& stops, std::string_view value) {
    for (int i = 1; i <= kStops; ++i)
        if (foldedNotLess(stops[size_t(i - 1)], value)) return i == 1 ? 0 : i;
    return 100;
}

} // namespace tarvel
