// An in-process server with the program's route table on an ephemeral port, and a
// client to call it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/routes.h"
#include "core/access.h"
#include "http/client.h"
#include "http/router.h"
#include "http/server.h"
#include "json/writer.h"
#include "search/index.h"
#include "store/sync_bases.h"
#include "temp_store.h"

namespace store::testing {

class StoreApi : public TempStore {
  protected:
    void SetUp() override {
        TempStore::SetUp();
        core::setLanPassword("secret");
        router_ = app::buildRouter();
        Result<http::Listener> listener = http::Listener::bind("127.0.0.1", 0);
        ASSERT_TRUE(listener.has_value()) << listener.error().message;
        port_ = listener->port();
        core::setServedPort(port_);  // local requests must name the served port
        server_ = std::make_unique<http::Server>(
            [this](http::Request& req, http::Response& res) { router_.dispatch(req, res); });
        serving_ =
            std::thread([this, l = std::move(*listener)]() mutable { (void)server_->serve(std::move(l)); });
    }

    void TearDown() override {
        if (server_) server_->shutdown(std::chrono::milliseconds(2000));
        if (serving_.joinable()) serving_.join();
        waitForSyncBases();                  // the pages read and saved are kept in the test's folder
        search::storeIndex().waitForSave();  // and so is the search index
        TempStore::TearDown();
    }

    http::ClientResponse call(std::string method, std::string target, std::string body = {},
                              std::vector<std::pair<std::string, std::string>> headers = {}) const {
        http::ClientRequest request;
        request.method = std::move(method);
        request.port = port_;
        request.target = std::move(target);
        request.body = std::move(body);
        request.headers = std::move(headers);
        request.timeout = std::chrono::seconds(60);
        Result<http::ClientResponse> response = http::fetch(request);
        EXPECT_TRUE(response.has_value()) << response.error().message;
        return response.has_value() ? std::move(*response) : http::ClientResponse{};
    }
    http::ClientResponse get(std::string target) const { return call("GET", std::move(target)); }
    http::ClientResponse post(std::string target, std::string body) const {
        return call("POST", std::move(target), std::move(body));
    }

    std::uint16_t port() const { return port_; }

    // The body of an error answer.
    static std::string error(std::string_view message) { return json::errorObject(message); }
    static constexpr const char* kOk = R"({"ok":true})";

  private:
    http::Router router_;
    std::unique_ptr<http::Server> server_;
    std::thread serving_;
    std::uint16_t port_ = 0;
};

}  // namespace store::testing
