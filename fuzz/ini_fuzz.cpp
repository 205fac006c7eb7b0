// "tolmar.INI" made of arbitrary bytes: every key of the three placement sections read as a
// string and as a number, then one key written and read back. Writing must keep every other
// value as it read before, and the written value must read back as written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "shell/core/ini.h"

using namespace tarvel;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr const char* kSections[] = {"ApplWindow", "dogBrowse", "Ispyt"};
constexpr const char* kKeys[] = {"Maximize", "XPosit", "YPosit", "Width", "Height"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratchDir() + "/tolmar.INI";
    fuzz::writeBytes(path, data, size);

    std::string before[3][5];
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 5; ++k) {
            before[s][k] = readProfileString(path, kSections[s], kKeys[k]);
            (void)readProfileInt(path, kSections[s], kKeys[k]);
        }

    // The section and key written, and the number, come from the input's first byte.
    const int s = size ? data[0] % 3 : 0;
    const int k = size ? (data[0] / 3) % 5 : 0;
    const int value = size > 1 ? int(data[1]) * (data[0] & 1 ? -1000003 : 7919) : 0;
    writeProfileString(path, kSections[s], kKeys[k], std::to_string(value));
    check(readProfileInt(path, kSections[s], kKeys[k]) == value);
    for (int s2 = 0; s2 < 3; ++s2)
        for (int k2 = 0; k2 < 5; ++k2)
            if (s2 != s || k2 != k)
                check(readProfileString(path, kSections[s2], kKeys[k2]) == before[s2][k2]);
    return 0;
}
