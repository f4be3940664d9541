// The program's folders: everything lives beside the executable.
#pragma once

#include <filesystem>
#include <string>

namespace core {

// Sets the folder of the running executable (start-up; tests point it at a temporary folder).
void setExeDir(const std::filesystem::path& dir);
// The folder of the running executable.
const std::filesystem::path& exeDir();
// exeDir()/"App Files".
std::filesystem::path appFilesDir();
// exeDir()/"Notebooks".
const std::filesystem::path& notebooksDir();

}  // namespace core

namespace core {

// The chosen application page relative to exeDir ("App Files/Skeinfold.html").
void setAppPagePath(std::string path);
const std::string& appPagePath();
// "http://localhost:8417/" followed by appPagePath with spaces as "%20".
std::string pageAddress();

}  // namespace core
