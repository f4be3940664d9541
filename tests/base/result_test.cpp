#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

Result<std::unique_ptr<int>> owned(bool ok) {
    if (!ok) return makeError(404, "no such page");
    return std::make_unique<int>(7);
}
Status check(bool ok) {
    return ok ? Status{} : makeError("not checked");
}

// A value is taken out (moved, so a move-only one works); an error of another result type
// is handed back unchanged, status and all, and nothing after the failing step runs.
Result<std::string> both(bool first, bool second, int& reached) {
    std::unique_ptr<int> value = TRY(owned(first));
    ++reached;
    TRY(check(second));
    ++reached;
    return std::to_string(*value);
}

TEST(Try, TakesTheValueOrHandsTheErrorBack) {
    struct Case {
        bool first, second;
        std::string value, message;
        int status, reached;
    } cases[] = {
        {true, true, "7", "", 0, 2},
        {false, true, "", "no such page", 404, 0},
        {true, false, "", "not checked", 0, 1},
    };
    for (const Case& c : cases) {
        int reached = 0;
        auto got = both(c.first, c.second, reached);
        EXPECT_EQ(reached, c.reached);
        if (c.message.empty()) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.value);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, c.message);
            EXPECT_EQ(got.error().status, c.status);
        }
    }
}

}  // namespace
