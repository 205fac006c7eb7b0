// Profile strings: one value per key per section of an INI file. Section and key names
// compare case-insensitively (ASCII). Reading never fails: a missing file, section or key
// reads as empty. Writing never reports an error.
#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// The value of `key` in `section` of the file at `path`, blanks around it removed and one
// pair of enclosing quotes (" or ') taken off; "" when the file, section or key is missing.
// The first section and the first key of a name count when a name repeats.
std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key);

// readProfileString read as a decimal number: optional blanks and sign, then the leading
// digits; whatever follows them is ignored. No digits (absent, empty, garbage) reads as 0;
// values beyond the range of int saturate at INT_MIN / INT_MAX.
int readProfileInt(const std::string& path, std::string_view section, std::string_view key);

// Sets `key` in `section` to `value`, creating the file (and its folder), the section (at
// the end of the file) or the key (after the last key of the section) as needed. Every
// other section, key, comment and their order stay as they were. The file is replaced
// atomically (written to a temporary file beside it, then renamed over it); on any failure
// the file is left as it was and nothing is reported.
void writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

} // namespace tarvel
