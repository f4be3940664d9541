/*
 * Converts between a time and the HTTP date text. Writing fills fixed positions of a template,
 * with a printf path for years that do not fit four digits. Reading passes one view through small
 * helpers that each cut their piece off its front, so their calls must follow the order of the
 * text.
 */
#include "http/http_date.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "base/text.h"

namespace http {

namespace {

// Starts on Sunday because c_encoding() counts weekdays from Sunday as 0.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads an unsigned number of 1 to `maxDigits` digits, after any spaces.
std::optional<int> number(std::string_view& text, std::size_t maxDigits) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    std::size_t n = 0;
    int value = 0;
    // The digit limit, at most 4 here, keeps value from overflowing. Further digits stay in the
    // text for the next step, so "19945 08:49:37" gives year 1994, then hour 5, and fails at the
    // missing colon.
    while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9')
        value = value * 10 + (text[n++] - '0');
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

bool literal(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(expected.size());
    return true;
}

// The index of the name that `text` starts with (its abbreviation, or the whole name when
// `full` lists them), ignoring case; -1 when none.
int name(std::string_view& text, const auto& abbreviations, std::initializer_list<std::string_view> full) {
    std::size_t i = 0;
    // Whole names are tried first: matching "Sun" in "Sunday" would leave "day" in front of the
    // expected comma. Both lists must keep the same order, since either one supplies the index.
    for (std::string_view whole : full) {
        if (text.size() >= whole.size() && base::equalFold(text.substr(0, whole.size()), whole)) {
            text.remove_prefix(whole.size());
            return static_cast<int>(i);
        }
        ++i;
    }
    for (i = 0; i < abbreviations.size(); ++i) {
        if (text.size() >= 3 && base::equalFold(text.substr(0, 3), abbreviations[i])) {
            text.remove_prefix(3);
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

std::string httpDate(std::time_t t) {
    using namespace std::chrono;
    const sys_seconds time{seconds(t)};
    // Rounds down even before 1970, so the time of day is never negative: -1 gives 31 Dec 1969,
    // 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    // "Sun, 06 Nov 1994 08:49:37 GMT", written digit by digit: every answer carries one.
    const std::string_view weekdayName = kDays[weekday(day).c_encoding()];
    const std::string_view monthName = kMonths[static_cast<unsigned>(date.month()) - 1];
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {  // a year of other than four digits, as printf writes it
        char buffer[64];
        // Passing data() to %s works because these views cover whole string literals, which end in
        // a null.
        std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT", weekdayName.data(),
                      static_cast<unsigned>(date.day()), monthName.data(), year,
                      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                      static_cast<int>(clock.seconds().count()));
        return buffer;
    }
    std::string text = "Sun, 00 Jan 0000 00:00:00 GMT";
    // Fills digits from the right, which also writes leading zeros: put(5, 6, 2) sets position 6
    // to '6' and position 5 to '0'. The value must fit its width, or its high digits are lost.
    const auto put = [&](std::size_t at, unsigned value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    text.replace(0, 3, weekdayName);
    put(5, static_cast<unsigned>(date.day()), 2);
    text.replace(8, 3, monthName);
    put(12, static_cast<unsigned>(year), 4);
    put(17, static_cast<unsigned>(clock.hours().count()), 2);
    put(20, static_cast<unsigned>(clock.minutes().count()), 2);
    put(23, static_cast<unsigned>(clock.seconds().count()), 2);
    return text;
}

// The form "Sun, 06 Nov 1994 08:49:37 GMT"; the weekday is read but not checked.
std::optional<std::time_t> parseHttpDate(std::string_view text) {
    using namespace std::chrono;
    if (name(text, kDays, {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) <
            0 ||
        !literal(text, ","))
        return std::nullopt;
    // From here results are collected and tested together below; none may be dereferenced before
    // that test.
    const auto dayOfMonth = number(text, 2);
    while (text.starts_with(' ')) text.remove_prefix(1);
    const int month = name(text, kMonths,
                           {"January", "February", "March", "April", "May", "June", "July", "August",
                            "September", "October", "November", "December"});
    const auto yearNumber = number(text, 4);
    const auto hour = number(text, 2);
    const bool colon1 = literal(text, ":");
    const auto minute = number(text, 2);
    const bool colon2 = literal(text, ":");
    const auto second = number(text, 2);
    // The rest must be exactly " GMT", so another zone, lower case or trailing text is refused.
    if (!dayOfMonth || month < 0 || !yearNumber || !hour || !colon1 || !minute || !colon2 || !second ||
        text != " GMT")
        return std::nullopt;
    // Seconds of 60 and 61 pass and run on into the next minute: 23:59:60 becomes midnight of the
    // following day.
    if (*dayOfMonth < 1 || *dayOfMonth > 31 || *hour > 23 || *minute > 59 || *second > 61)
        return std::nullopt;
    // This may hold a day that does not exist, so only its year and month are used below: 31 Feb
    // 2023 becomes 1 Feb plus 30 days, 3 Mar.
    const year_month_day date{year(*yearNumber), std::chrono::month(static_cast<unsigned>(month + 1)),
                              day(static_cast<unsigned>(*dayOfMonth))};
    // Like the C library, a day past the month's end runs on into the next month.
    const sys_days start = sys_days(date.year() / date.month() / 1) + days(*dayOfMonth - 1);
    const auto time = start + hours(*hour) + minutes(*minute) + seconds(*second);
    return static_cast<std::time_t>(time.time_since_epoch().count());
}

}  // namespace http
