// The version file published beside the page and the installer ("version.txt").
#pragma once

#include <string>
#include <string_view>

namespace update {

struct PublishedVersions {
    std::string page;     // the application page's version, "" when the file names none
    std::string program;  // the program's version, "" when the file names none
};

// Reads "key=value" or "key: value" lines (app/html/page/skeinfold.html for the page,
// exe/server/program/skeinfold.exe for the program; the later line wins) and bare lines,
// whose first word is the page version while no other line has given one. Blank lines
// and lines beginning with "#" are skipped.
PublishedVersions parseVersionFile(std::string_view text);

}  // namespace update
