// The heartbeat, goodbye and new-window endpoints.
#include <gtest/gtest.h>
#include <strings.h>

#include <map>

#include "core/access.h"
#include "window/presence.h"

namespace {

using namespace std::chrono_literals;

// A GET in which only the peer and the query vary. The path stays "/api/alive" for the other
// endpoints too, as the tests call their handlers directly without routing.
class FakeRequest : public http::Request {
  public:
    FakeRequest(std::string peer, std::string query) : peer_(std::move(peer)), raw_(std::move(query)) {
        // Parses the member, because the parameter has already been moved from.
        query_ = http::Query::parse(raw_);
    }
    std::string_view method() const override { return "GET"; }
    const std::string& path() const override { return path_; }
    std::string_view rawQuery() const override { return raw_; }
    const http::Query& query() const override { return query_; }
    std::optional<std::string_view> header(std::string_view name) const override {
        // Header names are compared without regard to case. The port in this Host is the one the
        // tests pass to setServedPort.
        if (strcasecmp(std::string(name).c_str(), "Host") == 0) return host_;
        return std::nullopt;
    }
    const std::string& peer() const override { return peer_; }
    std::optional<std::uint64_t> contentLength() const override { return std::nullopt; }
    Result<std::string> readBody(std::size_t) override { return std::string(); }
    Result<std::uint64_t> readBodyChunks(std::uint64_t,
                                         const std::function<bool(std::string_view)>&) override {
        return std::uint64_t{0};
    }

  private:
    std::string peer_, raw_, path_ = "/api/alive", host_ = "localhost:8417";
    http::Query query_;
};

// Keeps the status, headers and body for the test to look at. Header names are stored as given, so
// a lookup must use the same case as the handler.
class FakeResponse : public http::Response {
  public:
    void setStatus(int status) override { status_ = status; }
    int status() const override { return status_; }
    void setHeader(std::string_view name, std::string_view value) override {
        headers_[std::string(name)] = value;
    }
    void removeHeader(std::string_view name) override { headers_.erase(std::string(name)); }
    std::optional<std::string> header(std::string_view name) const override {
        auto it = headers_.find(std::string(name));
        return it == headers_.end() ? std::nullopt : std::optional(it->second);
    }
    void write(std::string_view bytes) override { body_ += bytes; }
    void sendFile(const std::filesystem::path&, std::uint64_t, std::uint64_t) override {}
    bool sendWholeFile(const std::filesystem::path&) override { return false; }
    void omitBody() override {}
    void flush() override {}
    std::string body_;

  private:
    int status_ = 200;
    std::map<std::string, std::string> headers_;
};

constexpr const char* kLocal = "127.0.0.1:50000";
constexpr const char* kLan = "192.168.1.20:50000";

// A window state with a clock the test moves by hand: adding to now takes effect at the next call.
// The clock function holds the address of this object, so a Server must stay where it was made.
struct Server {
    window::TimePoint now = window::TimePoint{} + 1000h;
    window::WindowState state{[this] { return now; }};

    FakeResponse call(void (*handler)(window::WindowState&, http::Request&, http::Response&),
                      const char* peer, const std::string& query) {
        FakeRequest req(peer, query);
        FakeResponse res;
        handler(state, req, res);
        return res;
    }
};

TEST(PageAlive, AnswersEveryRequestWith204AndNoStore) {
    core::setServedPort(8417);
    // 64 characters is the longest id that checks in; one more is ignored.
    const std::string id64(64, 'a'), id65(65, 'a');
    const struct {
        const char* peer;
        std::string query;
        bool checksIn;
    } cases[] = {
        {kLocal, "id=" + id64, true}, {kLocal, "id=p1", true}, {kLocal, "id=" + id65, false},
        {kLocal, "id=", false},       {kLocal, "", false},     {kLan, "id=p1", false},
    };
    for (const auto& c : cases) {
        // A new state for each case, since a page checked in by an earlier one would still count.
        Server server;
        auto res = server.call(window::handlePageAliveIn, c.peer, c.query);
        // Refused requests get the same 204, so only the state shows whether the page was counted.
        EXPECT_EQ(res.status(), 204) << c.query;
        EXPECT_EQ(res.body_, "");
        EXPECT_EQ(res.header("Cache-Control"), "no-store") << c.query;
        EXPECT_EQ(server.state.pageCheckedIn(), c.checksIn) << c.peer << " " << c.query;
    }
}

// The goodbye comes before the check-in with the same id. A local one blocks that later check-in;
// one from the network is ignored, so the page still gets in.
TEST(PageClosed, OnlyALocalGoodbyeKeepsTheIdOut) {
    core::setServedPort(8417);
    for (const char* peer : {kLocal, kLan}) {
        Server server;
        EXPECT_EQ(server.call(window::handlePageClosedIn, peer, "id=p1").status(), 204);
        (void)server.call(window::handlePageAliveIn, kLocal, "id=p1");
        EXPECT_EQ(server.state.pageCheckedIn(), peer == kLan) << peer;
    }
}

TEST(PageClosed, EndsThePagesHold) {
    Server server;
    (void)server.call(window::handlePageAliveIn, kLocal, "id=p1");
    // The clock does not move in this test, so it is the goodbye that ends the hold and not a time
    // running out.
    EXPECT_TRUE(server.state.busy());
    EXPECT_EQ(server.call(window::handlePageClosedIn, kLocal, "id=p1").status(), 204);
    EXPECT_FALSE(server.state.busy());
}

TEST(Opening, ALocalRequestStartsTheGrace) {
    core::setServedPort(8417);
    for (const char* peer : {kLocal, kLan}) {
        Server server;
        EXPECT_EQ(server.call(window::handleOpeningIn, peer, "").status(), 204);
        EXPECT_EQ(server.state.busy(), peer == kLocal) << peer;
        // The grace lasts 90 seconds with its end excluded: busy at 89, no longer at exactly 90. A
        // request from the network never starts it.
        server.now += 89s;
        EXPECT_EQ(server.state.busy(), peer == kLocal) << peer;
        server.now += 1s;
        EXPECT_FALSE(server.state.busy()) << peer;
    }
}

}  // namespace
