#include "http/header_fields.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(HeaderFields, SettingAgainReplacesAndMovesTheFieldLast) {
    HeaderFields fields;
    fields.set("Content-Type", "text/plain");
    fields.set("ETag", "\"1\"");
    fields.set("content-type", "application/json");
    fields.set("Cache-Control", "no-store");
    fields.erase("CACHE-control");
    EXPECT_EQ(fields.find("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(fields.contains("Cache-Control"));
    EXPECT_FALSE(fields.contains("Content"));
    EXPECT_EQ(fields.text(404, "Not Found"),
              "HTTP/1.1 404 Not Found\r\nETag: \"1\"\r\ncontent-type: application/json\r\n\r\n");
}

TEST(HeaderFields, NoFieldsIsTheStatusLineAlone) {
    EXPECT_EQ(HeaderFields().text(204, "No Content"), "HTTP/1.1 204 No Content\r\n\r\n");
}

}  // namespace
}  // namespace http
