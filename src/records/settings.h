// The user's settings file "<configDir>/tarvel/tarvel.conf": lines of the form Name=value in
// UTF-8. It holds the owner password of DOGS, which is never logged or printed.
#pragma once

#include <string>

namespace tarvel {

// The owner password in the default setting, before conversion to the code page.
inline constexpr const char* kDefaultOwnerPassword = "СВОР";

// Reads the OwnerPassword line and returns its value as Windows-1251 bytes. When the file is
// missing it is created (folder mode 0700, file mode 0600, readable by its owner only) with
// the default value, which is then returned. A file without the line gives the default value
// and is left as it is; a value the code page cannot hold gives an empty password, which the
// store then refuses.
std::string readOwnerPassword(const std::string& configDir);

} // namespace tarvel
