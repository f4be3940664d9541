// The program's folders: everything lives beside the executable.
#pragma once

#include <filesystem>

namespace core {

// Sets the folder of the running executable (start-up; tests point it at a temporary folder).
void setExeDir(const std::filesystem::path& dir);
// The folder of the running executable.
const std::filesystem::path& exeDir();
// exeDir()/"App Files".
std::filesystem::path appFilesDir();
// exeDir()/"Notebooks".
std::filesystem::path notebooksDir();

}  // namespace core
