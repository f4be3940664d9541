// A throw-away program folder for store tests: exeDir points at a fresh temporary
// folder holding an empty "Notebooks" and "App Files".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "../platform/temp_files.h"
#include "core/app_folders.h"

namespace store::testing {

namespace fs = std::filesystem;

class TempStore : public platform::testing::TempFiles {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "App Files");
        root_ = dir_.path() / "Notebooks";
        fs::create_directories(root_);
        core::setExeDir(dir_.path());
    }
};

}  // namespace store::testing
