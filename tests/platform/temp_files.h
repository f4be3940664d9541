// A fresh temporary folder for a test, with short ways to fill and look at the files below
// root() (the folder itself, unless a fixture built on it chooses a folder inside).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../core/temp_dir.h"

namespace platform::testing {

namespace fs = std::filesystem;

class TempFiles : public ::testing::Test {
  protected:
    const fs::path& root() const { return root_; }

    // Writes a file below the folder, creating its folders.
    void put(const fs::path& relative, std::string_view content = "x") const {
        fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void folder(const fs::path& relative) const { fs::create_directories(root() / relative); }
    std::string fileText(const fs::path& relative) const { return readFile(root() / relative); }
    bool has(const fs::path& relative) const { return fs::exists(fs::symlink_status(root() / relative)); }

    // The names in a folder below the folder, sorted.
    std::vector<std::string> entries(const fs::path& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root() / relative))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    fs::path root_ = dir_.path();
};

}  // namespace platform::testing
