/*
 * Checks that reading a page waits for a file still being written: a thread rewrites it with ever
 * longer prefixes while the read request starts on the first half.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../api_fixture.h"
#include "pagefile/write.h"

namespace store {
namespace {

class ArrivalApi : public testing::StoreApi {};

// A page an engine is completing in place when it is opened is read out whole.
TEST_F(ArrivalApi, APageCompletedWhileItIsOpenedIsReadWhole) {
    const std::string whole = pagefile::writeDocument(R"({"strokesByPage":[[]],"version":1})").value();
    put("N/S/Page.jotwick", whole.substr(0, whole.size() / 2));
    std::jthread engine([&] {
        for (std::size_t upTo = whole.size() / 2; upTo <= whole.size(); upTo += 16) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            std::ofstream(root() / "N/S/Page.jotwick",
                          std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
                << whole.substr(0, upTo);
        }
        // Steps of 16 bytes can stop short of the end: with 100 bytes they reach 98 and the next,
        // 114, is past it. This write completes the page.
        std::ofstream(root() / "N/S/Page.jotwick",
                      std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
            << whole;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto res = get("/api/read?notebook=N&section=S&file=Page.jotwick");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, whole);
}

}  // namespace
}  // namespace store
