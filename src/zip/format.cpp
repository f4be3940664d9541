#include "zip/format.h"

#include <libdeflate.h>

namespace zipfile {

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
    return static_cast<std::uint32_t>(libdeflate_crc32(crc, bytes.data(), bytes.size()));
}

DosTime dosTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    year_month_day ymd{day};
    if (ymd.year() < year(1980)) return kFirstDosTime;
    hh_mm_ss hms{floor<seconds>(when - day)};
    const auto time = static_cast<std::uint16_t>(hms.hours().count() << 11 | hms.minutes().count() << 5 |
                                                 hms.seconds().count() / 2);
    const auto date = static_cast<std::uint16_t>((static_cast<int>(ymd.year()) - 1980) << 9 |
                                                 static_cast<unsigned>(ymd.month()) << 5 |
                                                 static_cast<unsigned>(ymd.day()));
    return {time, date};
}

}  // namespace zipfile
