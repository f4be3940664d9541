// In-memory requests to the recording and a grabber that makes up its pictures, for the
// recording's behaviour without a desktop.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "../http/fake_http.h"
#include "http/message.h"
#include "screenrec/grabber.h"

namespace screenrec::testing {

using http::testing::FakeResponse;

// A request to `target` ("/path?query") with `body`, from `peer`, naming this server.
inline std::unique_ptr<http::testing::FakeRequest> makeRequest(std::string method, std::string_view target,
                                                               std::string body = "",
                                                               std::string peer = "127.0.0.1:5000") {
    const auto q = target.find('?');
    auto req = std::make_unique<http::testing::FakeRequest>(
        std::move(method), q == std::string_view::npos ? "" : std::string(target.substr(q + 1)));
    req->setPath(std::string(target.substr(0, q)));
    req->setPeer(std::move(peer));
    req->setHeader("Host", "127.0.0.1:8417");
    req->setBody(std::move(body));
    return req;
}

// What the test sees of its grabbers.
struct FakeScreen {
    std::atomic<int> grabs = 0;
    std::atomic<int> closed = 0;
    std::atomic<bool> changing = true;  // each picture differs from the last
    std::atomic<bool> failing = false;  // the window is minimised
    int width = 40, height = 24;
};

class FakeGrabber : public ScreenGrabber {
  public:
    explicit FakeGrabber(std::shared_ptr<FakeScreen> screen) : screen_(std::move(screen)) {}
    Result<Picture> Grab() override {
        const int n = ++screen_->grabs;
        if (screen_->failing) return makeError(kWindowNotFound);
        Picture p;
        p.width = screen_->width;
        p.height = screen_->height;
        p.rgba.assign(static_cast<std::size_t>(p.width) * p.height * 4,
                      static_cast<std::uint8_t>(screen_->changing ? n : 7));
        return p;
    }
    void Close() override { ++screen_->closed; }

  private:
    std::shared_ptr<FakeScreen> screen_;
};

}  // namespace screenrec::testing
