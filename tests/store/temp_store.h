// A throw-away program folder for store tests: exeDir points at a fresh temporary
// folder holding an empty "Notebooks" and "App Files".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../core/temp_dir.h"
#include "core/app_folders.h"

namespace store::testing {

namespace fs = std::filesystem;

class TempStore : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = makeTempFolder("skein-store-");
        fs::create_directories(dir_ / "Notebooks");
        fs::create_directories(dir_ / "App Files");
        core::setExeDir(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path root() const { return dir_ / "Notebooks"; }

    // Writes a file below the store, creating its folders.
    void put(const fs::path& relative, std::string_view content = "x") const {
        fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void folder(const fs::path& relative) const { fs::create_directories(root() / relative); }
    std::string fileText(const fs::path& relative) const {
        std::ifstream in(root() / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool has(const fs::path& relative) const { return fs::exists(fs::symlink_status(root() / relative)); }

    // The names in a folder below the store, sorted.
    std::vector<std::string> entries(const fs::path& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root() / relative))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path dir_;
};

}  // namespace store::testing
