#include "http/http_date.h"

#include <gtest/gtest.h>

#include <string>

namespace http {
namespace {

struct DateCase {
    std::time_t time;
    std::string text;
};

TEST(HttpDate, WritesTheFixedFormAndReadsItBack) {
    const DateCase cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},    // a leap day's last second
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},            // before 1970
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},  // the last four-digit year
        {-62167219200, "Sat, 01 Jan 0000 00:00:00 GMT"},  // the first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(httpDate(c.time), c.text) << c.time;
        EXPECT_EQ(parseHttpDate(c.text), c.time) << c.text;
    }
}

TEST(HttpDate, YearsBeyondFourDigitsKeepAllTheirDigits) {
    EXPECT_EQ(httpDate(253402300800), "Sat, 01 Jan 10000 00:00:00 GMT");
    EXPECT_EQ(httpDate(-62167219201), "Fri, 31 Dec -001 23:59:59 GMT");
}

}  // namespace
}  // namespace http
