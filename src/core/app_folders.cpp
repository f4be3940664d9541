#include "core/app_folders.h"

#include "core/ports.h"

namespace core {

namespace {
std::filesystem::path gExeDir;
std::filesystem::path gNotebooksDir = "Notebooks";  // joined once: every store request asks for it
}  // namespace

void setExeDir(const std::filesystem::path& dir) {
    gExeDir = dir.lexically_normal();
    gNotebooksDir = gExeDir / "Notebooks";
}
const std::filesystem::path& exeDir() {
    return gExeDir;
}
std::filesystem::path appFilesDir() {
    return gExeDir / "App Files";
}
const std::filesystem::path& notebooksDir() {
    return gNotebooksDir;
}

}  // namespace core

namespace core {

namespace {
std::string gAppPagePath;
}

void setAppPagePath(std::string path) {
    gAppPagePath = std::move(path);
}
const std::string& appPagePath() {
    return gAppPagePath;
}

std::string pageAddress() {
    std::string address = localhostOrigin(kServerPort) + "/";
    for (char c : gAppPagePath) {
        if (c == ' ')
            address += "%20";
        else
            address += c;
    }
    return address;
}

}  // namespace core
