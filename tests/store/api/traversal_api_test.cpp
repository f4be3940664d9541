// Names and paths from requests never reach outside the store: every parameter of every
// endpoint is tried with values that would leave its folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "../api_fixture.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// Every file below `dir` with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().lexically_relative(dir).generic_string()] =
            entry.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "<folder>";
    }
    return files;
}

std::string percentEncode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        out += std::isalnum(c) || c == '.' || c == '-' ? std::string(1, static_cast<char>(c))
                                                       : fmt::format("%{:02X}", c);
    }
    return out;
}

// Values that leave their folder or name none: the escapes, in their plain forms (the
// query is percent-encoded on the way).
const std::vector<std::string> kBadValues = {
    "..",    "../outside",           "..\\outside",           "/", "\\", ".", "a/../..", "/tmp",
    "C:\\x", std::string("..\0", 3), std::string("a\0/..", 5)};

struct Endpoint {
    std::string method, path;
    std::map<std::string, std::string> fields;  // valid values; each is replaced in turn
    bool queryFields;                           // in the query, else in a JSON body
};

class TraversalApi : public testing::StoreApi {
  protected:
    void SetUp() override {
        StoreApi::SetUp();
        outside_ = root().parent_path() / "outside";
        fs::create_directories(outside_ / "S");
        std::ofstream(outside_ / "S" / "secret.jotwick") << "secret";
        std::ofstream(outside_ / "secret.jotwick") << "secret";
        put("W/S/p.jotwick", "page");
        put("W/S/.subpages", "{}");
        folder("W/T");
        folder(".archive/A");
    }

    http::ClientResponse send(const Endpoint& endpoint, const std::map<std::string, std::string>& fields) {
        if (endpoint.queryFields) {
            std::string query;
            for (const auto& [key, value] : fields)
                query += (query.empty() ? "?" : "&") + key + "=" + percentEncode(value);
            return call(endpoint.method, endpoint.path + query, "x");
        }
        json::Writer body;
        body.beginObject();
        for (const auto& [key, value] : fields) {
            if (key == "restore")
                body.field(key, value == "true");
            else if (key == "order")
                body.key(key).beginArray().value(value).endArray();
            else
                body.field(key, value);
        }
        return call(endpoint.method, endpoint.path, std::move(body.endObject()).str());
    }

    fs::path outside_;
};

TEST_F(TraversalApi, NoParameterReachesOutsideTheStore) {
    const Endpoint endpoints[] = {
        {"GET", "/api/read", {{"notebook", "W"}, {"section", "S"}, {"file", "p.jotwick"}}, true},
        {"POST", "/api/save", {{"notebook", "W"}, {"section", "S"}, {"file", "p.jotwick"}}, true},
        {"DELETE", "/api/delete", {{"notebook", "W"}, {"section", "S"}, {"file", "q.jotwick"}}, true},
        {"DELETE", "/api/delete", {{"notebook", "W"}, {"section", "T"}, {"what", "section"}}, true},
        {"DELETE", "/api/delete", {{"notebook", "Z"}, {"what", "notebook"}}, true},
        {"GET", "/api/subpages", {{"notebook", "W"}, {"section", "S"}}, true},
        {"POST", "/api/mkdir", {{"notebook", "W"}, {"section", "New"}}, false},
        {"POST",
         "/api/rename",
         {{"type", "file"},
          {"notebook", "W"},
          {"section", "S"},
          {"file", "p.jotwick"},
          {"newName", "q.jotwick"}},
         false},
        {"POST",
         "/api/rename",
         {{"type", "section"}, {"notebook", "W"}, {"section", "T"}, {"newName", "U"}},
         false},
        {"POST", "/api/rename", {{"type", "notebook"}, {"notebook", "Z"}, {"newName", "Y"}}, false},
        {"POST",
         "/api/reorder",
         {{"type", "file"}, {"notebook", "W"}, {"section", "S"}, {"order", "p.jotwick"}},
         false},
        {"POST",
         "/api/move",
         {{"type", "file"},
          {"notebook", "W"},
          {"section", "S"},
          {"file", "p.jotwick"},
          {"toNotebook", "W"},
          {"toSection", "T"}},
         false},
        {"POST",
         "/api/move",
         {{"type", "section"}, {"notebook", "W"}, {"section", "T"}, {"toNotebook", "V"}},
         false},
        {"POST",
         "/api/subpage",
         {{"notebook", "W"}, {"section", "S"}, {"child", "p.jotwick"}, {"parent", "o.jotwick"}},
         false},
        {"POST", "/api/archive", {{"notebook", "A"}, {"restore", "true"}}, false},
        {"POST", "/api/archive", {{"notebook", "Z"}, {"restore", "false"}}, false},
    };
    // Values that are data rather than paths: kept as they are, never used as a path.
    const std::set<std::string> dataFields = {"type", "what", "restore", "order"};
    const auto outsideBefore = snapshot(outside_);
    for (const Endpoint& endpoint : endpoints) {
        for (const auto& [field, valid] : endpoint.fields) {
            if (dataFields.contains(field)) continue;
            for (const std::string& bad : kBadValues) {
                auto fields = endpoint.fields;
                fields[field] = bad;
                auto res = send(endpoint, fields);
                std::string what =
                    endpoint.method + " " + endpoint.path + " " + field + "=" + percentEncode(bad);
                EXPECT_EQ(res.body.find("secret"), std::string::npos) << what;
                // A subpage link is only a name in a list: without a separator it is stored.
                bool storedAsData =
                    (field == "child" || field == "parent") && bad.find_first_of("/\\") == std::string::npos;
                if (!storedAsData) {
                    EXPECT_GE(res.status, 400) << what << " -> " << res.body;
                }
            }
        }
    }
    EXPECT_EQ(snapshot(outside_), outsideBefore);
    EXPECT_EQ(fileText("W/S/p.jotwick"), "page");
    EXPECT_TRUE(has(".archive/A"));
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(root().parent_path()))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"App Files", "Notebooks", "outside"}));
}

TEST_F(TraversalApi, PercentEncodedEscapesAreDecodedBeforeTheCheck) {
    for (const char* query : {"notebook=%2e%2e&section=outside&file=secret.jotwick",
                              "notebook=..%2F..&section=outside&file=secret.jotwick",
                              "notebook=W&section=%2E%2E%5C..%5Coutside&file=secret.jotwick",
                              "notebook=%2E%2E&section=S&file=secret.jotwick%00.pdf"}) {
        auto res = get(std::string("/api/read?") + query);
        EXPECT_EQ(res.status, 400) << query;
        EXPECT_EQ(res.body, error("invalid path")) << query;
    }
}

}  // namespace
}  // namespace store
