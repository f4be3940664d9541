// The OneNote sample files of tests/fixtures/onenote as the tests read them. They are part of
// the repository, so a missing one fails the test that needs it, naming the file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "../core/temp_dir.h"
#include "file_writer.h"

namespace testfile {

// Whether a sample file or folder is there; the failure names it when not.
inline ::testing::AssertionResult present(const std::filesystem::path& sample) {
    if (std::filesystem::exists(sample)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the OneNote sample " << sample << " is missing";
}

// A sample file's bytes; a missing file fails the test instead of reading as no bytes.
inline Bytes readSample(const std::filesystem::path& file) {
    EXPECT_TRUE(present(file));
    return readFile<Bytes>(file);
}

}  // namespace testfile
