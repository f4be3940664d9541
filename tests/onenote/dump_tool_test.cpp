// build/onenote-dump: the JSON shape of a real file, and the error of a damaged one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "samples.h"

namespace {

namespace fs = std::filesystem;

const fs::path tool = fs::path(SKEIN_BINARY_DIR) / "onenote-dump";
const fs::path desktop = fs::path(SKEIN_FIXTURES_DIR) / "onenote" / "desktop";

// Runs the tool on file; gives its standard output (or standard error) and exit status.
std::pair<std::string, int> run(const fs::path& file, bool errors) {
    std::string cmd =
        "'" + tool.string() + "' '" + file.string() + "'" + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class DumpTool : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(tool)) GTEST_SKIP() << "onenote-dump is not built at " << tool;
        ASSERT_TRUE(testfile::present(desktop));
    }
};

TEST_F(DumpTool, PrintsTheSectionAsJson) {
    auto [out, status] = run(desktop / "testOneNote2016.one", false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "{\"name\":\"testOneNote2016\",\"warnings\":[],\"sections\":[{\"name\":\"testOneNote2016\","
              "\"groups\":[],"
              "\"warnings\":[],\"pages\":[{\"title\":\"So good\",\"level\":0,\"texts\":[{\"x\":0.5,\"y\":"
              "1.2000000476837158,\"w\":6.005000114440918,\"lines\":[\"This is one note 2016\"],"
              "\"formats\":[{\"runs\":[{\"end\":21}]}]}],\"images\":[],"
              "\"ink\":[],\"files\":[]}]}]}\n");
}

TEST_F(DumpTool, ReadsPackagesThroughImport) {
    auto [out, status] = run(desktop.parent_path() / "packages" / "SampleNotebook.onepkg", false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        out.rfind("{\"name\":\"SampleNotebook\",\"warnings\":[],\"sections\":[{\"name\":\"New Section 1\","
                  "\"groups\":[],",
                  0),
        0u)
        << out.substr(0, 200);
    EXPECT_NE(out.find("{\"name\":\"New Section 2\",\"groups\":[\"New Section Group\"],"), std::string::npos);
}

TEST_F(DumpTool, ReportsErrorsOnStandardError) {
    auto [err, status] = run(desktop / "testOneNote-fuzz1.one", true);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("onenote: ", 0), 0u) << err;
}

}  // namespace
