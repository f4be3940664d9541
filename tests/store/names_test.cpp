#include "store/names.h"

#include <gtest/gtest.h>

#include <string>

namespace store {
namespace {

const std::string kForbiddenMessage = "names can't contain / \\ : * ? \" < > |";

struct NameCase {
    std::string name;
    std::string message;  // "" when the name is accepted
};

TEST(CheckNewName, AppliesTheRulesInOrder) {
    const std::string twoByte = "\xC3\xA9";  // é
    std::string hundredTwoByte;
    for (int i = 0; i < 100; ++i) hundredTwoByte += twoByte;
    const NameCase cases[] = {
        {"Caf\xC3\xA9 notes 2", ""},
        {"COM0", ""},
        {"LPT0.jotwick", ""},
        {"COM10", ""},
        {"CONSOLE", ""},
        {"a.b.c", ""},
        {"", "name can't be empty"},
        {" ", "name can't be empty"},
        {"\t \xE3\x80\x80", "name can't be empty"},  // ideographic space
        {"a:b", kForbiddenMessage},
        {"a/b", kForbiddenMessage},
        {"a\\b", kForbiddenMessage},
        {"what?", kForbiddenMessage},
        {"say \"hi\"", kForbiddenMessage},
        {"<tag>", kForbiddenMessage},
        {"a|b", kForbiddenMessage},
        {"star*", kForbiddenMessage},
        {":\x01", kForbiddenMessage},  // forbidden characters come before control ones
        {"tab\there", "name contains a control character"},
        {std::string("nul\0byte", 8), "name contains a control character"},
        {".hidden", "names can't start with a dot"},
        {"..", "names can't start with a dot"},
        {"ends.", "names can't end with a dot or a space"},
        {"ends ", "names can't end with a dot or a space"},
        {"con", "\"con\" is reserved by Windows"},
        {"con.txt", "\"con.txt\" is reserved by Windows"},
        {"Aux", "\"Aux\" is reserved by Windows"},
        {"nul.jotwick", "\"nul.jotwick\" is reserved by Windows"},
        {"LPT1.jotwick", "\"LPT1.jotwick\" is reserved by Windows"},
        {"com9.x.pdf", "\"com9.x.pdf\" is reserved by Windows"},
        {std::string(200, 'a'), ""},
        {std::string(201, 'a'), "name is too long"},
        {hundredTwoByte, ""},
        {hundredTwoByte + twoByte, "name is too long"},
        // Names must be text: bytes that are no UTF-8 sequence, cut or overlong sequences,
        // UTF-16 surrogates and values beyond Unicode.
        {"\xFF\xFE.jotwick", "invalid name"},
        {"caf\xE9", "invalid name"},
        {"cut\xE2\x82", "invalid name"},
        {"\xC0\xAF", "invalid name"},
        {"\xE0\x80\xAF", "invalid name"},
        {"\xED\xA0\x80", "invalid name"},
        {"\xF4\x90\x80\x80", "invalid name"},
        {"\xF0\x9F\x93\x93 \xEF\xBF\xBD", ""},  // an emoji and U+FFFD itself are fine
    };
    for (const auto& c : cases) {
        Status status = checkNewName(c.name);
        EXPECT_EQ(status.has_value() ? "" : status.error().message, c.message) << "name: " << c.name;
    }
}

TEST(IsAllowedExtension, TakesPagesAndPdfsInAnyCase) {
    for (const char* name : {"Page.jotwick", "Page.JOTWICK", "Doc.Pdf", "x.pdf", ".jotwick"}) {
        EXPECT_TRUE(isAllowedExtension(name)) << name;
    }
    for (const char* name : {"Page.jotwick.tmp", "notes.txt", "a.pdfx", "jotwick", "pdf", ""}) {
        EXPECT_FALSE(isAllowedExtension(name)) << name;
    }
}

TEST(IsPdfNotesName, TakesTheHiddenNotesOfAPdfName) {
    for (const char* name : {".Scan.pdf.notes.jotwick", ".a b.PDF.Notes.JOTWICK"}) {
        EXPECT_TRUE(isPdfNotesName(name)) << name;
    }
    for (const char* name : {"Scan.pdf.notes.jotwick", ".Scan.notes.jotwick", "..pdf.notes.jotwick",
                             ".a:b.pdf.notes.jotwick", "..x.pdf.notes.jotwick", ".Scan.pdf.jotwick",
                             ".Scan.pdf.notes.jotwick.tmp", ".pdf.notes.jotwick"}) {
        EXPECT_FALSE(isPdfNotesName(name)) << name;
    }
}

TEST(CleanName, MakesOutsideLabelsSafe) {
    const struct {
        std::string name, expected;
    } cases[] = {
        {"Work", "Work"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
        {"line\nbreak\x01", "line-break-"},
        {"  ..  .hidden . ", "hidden"},  // no leading dot survives
        {"trailing... . ", "trailing"},
        {"\xC2\xA0 spaced \xE3\x80\x80", "spaced"},
        {"...", "fallback"},
        {"   ", "fallback"},
        {"", "fallback"},
        {"\xFF\xFE", "--"},
        {"caf\xC3\xA9 \xC3(\xED\xA0\x80", "caf\xC3\xA9 -(---"},  // a cut sequence, a surrogate
        {"CON", "CON_"},
        {"nul.txt", "nul_.txt"},
        {"Console", "Console"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanName(c.name, "fallback"), c.expected) << c.name;
        EXPECT_TRUE(checkNewName(cleanName(c.name, "fallback"))) << c.name;
    }
}

TEST(CleanName, KeepsAtMost120CharactersAnd200Bytes) {
    std::string ascii(130, 'a');
    EXPECT_EQ(cleanName(ascii, "x"), std::string(120, 'a'));
    std::string euros;
    for (int i = 0; i < 125; ++i) euros += "\xE2\x82\xAC";  // three bytes each
    // 66 whole characters: a 67th would pass 200 bytes, and a name over 255 bytes fails to be created.
    EXPECT_EQ(cleanName(euros, "x"), euros.substr(0, 198));
}

TEST(UniqueIn, CountsFromTwoIgnoringCase) {
    std::set<std::string> taken = {"work", "work (2).jotwick"};
    EXPECT_EQ(uniqueIn(taken, "Notes", ".jotwick"), "Notes.jotwick");
    EXPECT_EQ(uniqueIn(taken, "Notes", ".jotwick"), "Notes (2).jotwick");
    EXPECT_EQ(uniqueIn(taken, "Work", ""), "Work (2)");
    EXPECT_EQ(uniqueIn(taken, "WORK", ".jotwick"), "WORK.jotwick");
    EXPECT_EQ(uniqueIn(taken, "Work", ".jotwick"), "Work (3).jotwick");
    EXPECT_TRUE(taken.contains("notes (2).jotwick"));
    EXPECT_TRUE(taken.contains("work (2)"));
}

TEST(DisplayName, DropsOnePageExtension) {
    EXPECT_EQ(displayName("B.jotwick"), "B");
    EXPECT_EQ(displayName("B.jotwick.jotwick"), "B.jotwick");
    EXPECT_EQ(displayName("B.JOTWICK"), "B.JOTWICK");
    EXPECT_EQ(displayName("Scan.pdf"), "Scan.pdf");
}

}  // namespace
}  // namespace store
