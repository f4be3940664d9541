#include <gtest/gtest.h>

#include "core/access.h"
#include "core/log.h"
#include "temp_dir.h"

namespace {

const std::string kStandardHead =
    "# Skeinfold Server Configuration\n"
    "# Change the password below to anything you like, then restart the server.\n"
    "# This password is required when accessing Skeinfold from other devices on your network.\n"
    "# Your laptop browser is always allowed without a password.\n"
    "\n"
    "password=";

TEST(PasswordFile, FindsThePasswordLine) {
    const struct {
        std::string text, password;
    } cases[] = {
        {"password=abc\n", "abc"},
        {"# comment\nother=1\n\npassword=xyz\r\npassword=second\n", "xyz"},
        {"   password=  spaced value  \t\n", "spaced value"},
        {"password=   \npassword=next\n", "next"},
        {"password =abc\nPassword=abc\n#password=abc\n", ""},
        {"password=" + std::string(70000, 'x') + "\npassword=after\n", ""},
        {"password=last-line-no-newline", "last-line-no-newline"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::passwordFromConfig(c.text), c.password) << c.text.substr(0, 40);
}

TEST(PasswordFile, GeneratedPasswordsAreTenHexDigits) {
    for (int i = 0; i < 20; ++i) {
        auto password = core::generatePassword();
        ASSERT_TRUE(password);
        EXPECT_EQ(password->size(), 10u);
        EXPECT_EQ(password->find_first_not_of("0123456789abcdef"), std::string::npos) << *password;
    }
}

TEST(PasswordFile, KeepsAUsableFileAndRewritesAnUnusableOne) {
    TempDir dir;
    const std::string usable = "# mine\nfoo=bar\n  password= secret \n";
    dir.write("jotwick.config", usable);
    auto kept = core::loadOrCreatePassword(dir.path());
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "secret");
    EXPECT_EQ(readFile(dir.path() / "jotwick.config"), usable);

    dir.write("jotwick.config", "# mine\npassword=    \n");
    auto fresh = core::loadOrCreatePassword(dir.path());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(readFile(dir.path() / "jotwick.config"), kStandardHead + *fresh + "\n");
    EXPECT_EQ(*core::loadOrCreatePassword(dir.path()), *fresh);
}

TEST(PasswordFile, CreatesAMissingFileAndReportsAnUnwritableOne) {
    TempDir dir;
    auto created = core::loadOrCreatePassword(dir.path());
    ASSERT_TRUE(created);
    EXPECT_EQ(readFile(dir.path() / "jotwick.config"), kStandardHead + *created + "\n");

    auto failed = core::loadOrCreatePassword(dir.path() / "missing-folder");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("could not write config file: "))
        << failed.error().message;
}

#ifndef _WIN32
// Only its owner may read the password file: a new one, a rewritten one, and one an
// earlier release left readable by everyone.
TEST(PasswordFile, OnlyItsOwnerMayReadIt) {
    const auto mode = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    using std::filesystem::perms;
    TempDir dir;
    const auto path = dir.path() / "jotwick.config";
    ASSERT_TRUE(core::loadOrCreatePassword(dir.path()));
    EXPECT_EQ(mode(path), perms::owner_read | perms::owner_write);

    for (const char* text : {"password=kept\n", "no password here\n"}) {
        std::filesystem::remove(path);
        dir.write("jotwick.config", text);
        std::filesystem::permissions(
            path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
        ASSERT_TRUE(core::loadOrCreatePassword(dir.path()));
        EXPECT_EQ(mode(path), perms::owner_read | perms::owner_write) << text;
    }
    EXPECT_EQ(*core::loadOrCreatePassword(dir.path()), core::passwordFromConfig(readFile(path)));
}
#endif

TEST(Log, RotatesOnlyAFileLargerThanOneMebibyte) {
    for (std::size_t size : {std::size_t{1048576}, std::size_t{1048577}}) {
        TempDir dir;
        dir.write("server.log", std::string(size, 'x'));
        core::openLog(dir.path());
        core::logLine("hello");
        core::closeLog();
        const bool rotated = size > 1048576;
        EXPECT_EQ(std::filesystem::exists(dir.path() / "server.log.old"), rotated);
        const std::string log = readFile(dir.path() / "server.log");
        EXPECT_EQ(log.size() > size, !rotated);
        EXPECT_NE(log.find("Skeinfold server 1.79 starting (pid "), std::string::npos);
        EXPECT_NE(log.find(" hello\n"), std::string::npos);
    }
}

}  // namespace
