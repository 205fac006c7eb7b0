// The user's settings, in the folder "<configDir>/tarvel": the settings file "tarvel.conf"
// (lines of the form Name=value in UTF-8) and the window placements "tolmar.INI". The settings
// file holds the owner password of DOGS, which is never logged or printed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/fileset.h"

namespace tarvel {

// The owner password in the default setting, before conversion to the code page.
inline constexpr const char* kDefaultOwnerPassword = "СВОР";

// "<configDir>/tarvel", the folder of every setting of the program.
std::string settingsFolder(const std::string& configDir);

// What reading the owner password setting gave.
struct OwnerPasswordSetting {
    std::string password; // Windows-1251 bytes; empty when refused
    std::string file;     // the settings file
    int line = 0;         // the line the value stands on (0: none, the default was taken)
    std::string reason;   // why the setting was refused, without file and line; "" when taken

    bool refused() const { return !reason.empty(); }
    // "FILE, line N: REASON" (", line N" only when the refusal has a line).
    std::string message() const;
};

// Reads the OwnerPassword line of the settings file. The file may start with a UTF-8 byte
// order mark; blank lines, comments (';' or '#') and section headers are passed over; the
// key's case and blanks around '=' and the value do not matter, and one pair of enclosing
// quotes (" or ') is taken off the value, so that a password may begin or end with a blank.
// The first OwnerPassword line counts. When the file is missing it is created (folder mode
// 0700, file mode 0600, readable by its owner only) with the default value, which is then
// taken; a file without the line gives the default value and is left as it is. A value that
// is not valid UTF-8 or has a character without a Windows-1251 form, and a file that exists
// but cannot be read, are refused: never replaced by another password.
OwnerPasswordSetting readOwnerPasswordSetting(const std::string& configDir);

// The program's way in: the owner password, or, for a refused setting, warning kind 30 for
// the settings file (the reason, with its line, as the error text) and the program stop
// "Disk Error", as for a data file that cannot be opened.
std::string ownerPasswordOrStop(const std::string& configDir, WarningSink& warnings);

// Window placements kept by earlier versions in "<configDir>/tolmar.INI" move into the
// settings folder, once: only while the settings folder holds no tolmar.INI of its own.
// Reports nothing; a file that cannot be moved stays where it is.
void moveOldPlacements(const std::string& configDir);

// The value of the setting `key` in the settings file, read by the same rules as the owner
// password (byte order mark, comments, sections, the key's case, blanks, one pair of
// quotes); nothing when the file or the line is missing. The file is never created here.
std::optional<std::string> readSetting(const std::string& configDir, std::string_view key);

} // namespace tarvel
