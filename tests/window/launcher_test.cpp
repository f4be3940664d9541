// The desktop's launcher entry for the program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../core/temp_dir.h"
#include "platform/desktop.h"

namespace {

namespace fs = std::filesystem;

class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skein-launcher-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) saved_ = old;
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir_);
    }
    fs::path entry() const { return dir_ / "applications" / "skeinfold.desktop"; }

    fs::path dir_;
    std::optional<std::string> saved_;
};

TEST_F(Launcher, ExecQuotesThePathAsDesktopEntriesDemand) {
    const struct {
        const char* exe;
        const char* exec;
    } cases[] = {
        {"/opt/Skeinfold/skeinfold", R"("/opt/Skeinfold/skeinfold")"},
        {"/home/a b/skeinfold", R"("/home/a b/skeinfold")"},
        {"/x/$HOME/`id`/q\"/skeinfold", R"("/x/\\$HOME/\\`id\\`/q\\"/skeinfold")"},
        {"/x/back\\slash/100%/skeinfold", R"("/x/back\\\\slash/100%%/skeinfold")"},
    };
    for (const auto& c : cases) {
        platform::registerLauncher(
            {c.exe, "Skeinfold", "Skeinfold.App", "/opt/Skeinfold/App Files/skeinfold.png", {}});
        const std::string text = readFile(entry());
        EXPECT_NE(text.find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << text;
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Skeinfold\n")) << text;
        EXPECT_NE(text.find("\nIcon=/opt/Skeinfold/App Files/skeinfold.png\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nStartupWMClass=Skeinfold\n"), std::string::npos) << text;
    }
}

TEST_F(Launcher, AnUnchangedEntryIsLeftAlone) {
    const platform::AppIdentity identity{"/opt/skeinfold", "Skeinfold", "Skeinfold.App", "/opt/icon.png", {}};
    platform::registerLauncher(identity);
    const auto first = fs::last_write_time(entry());
    fs::last_write_time(entry(), first - std::chrono::hours(1));
    platform::registerLauncher(identity);
    EXPECT_EQ(fs::last_write_time(entry()), first - std::chrono::hours(1));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "applications"), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

}  // namespace
