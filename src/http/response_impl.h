// The answer a connection's handler fills in, and its sending. Internal to the HTTP layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/header_fields.h"
#include "http/message.h"
#include "platform/served_file.h"

namespace http {

class Connection;

// An answer held until it is flushed: its header and a body in memory or from a file.
class ResponseImpl final : public Response {
  public:
    explicit ResponseImpl(Connection& connection, bool head) : connection_(connection), head_(head) {}

    void setStatus(int status) override { status_ = status; }
    int status() const override { return status_; }
    void setHeader(std::string_view name, std::string_view value) override {
        if (!flushed_) fields_.set(name, value);
    }
    void removeHeader(std::string_view name) override {
        if (!flushed_) fields_.erase(name);
    }
    std::optional<std::string> header(std::string_view name) const override {
        if (auto value = fields_.find(name)) return std::string(*value);
        return std::nullopt;
    }
    void write(std::string_view bytes) override {
        if (!flushed_) body_.append(bytes);
    }
    void sendFile(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) override {
        if (flushed_) return;
        fileBody_ = true;
        filePath_ = file;
        openFile_ = platform::ReadableFile();
        fileOffset_ = offset;
        fileLength_ = length;
    }
    using Response::sendWholeFile;
    std::optional<platform::FileStatus> sendWholeFile(platform::ReadableFile opened) override {
        if (flushed_) return std::nullopt;
        const auto info = opened.status();
        if (!info || !info->isRegular) return std::nullopt;
        fileBody_ = true;
        filePath_.clear();
        openFile_ = std::move(opened);
        fileOffset_ = 0;
        fileLength_ = info->size;
        return *info;
    }
    void omitBody() override { omitBody_ = true; }
    void flush() override;
    void stream(const std::function<bool(const BodySink&)>& produce) override;
    std::shared_ptr<OpenAnswer> keepOpen() override;
    // A Date field, unless the handler gave one.
    void stampDate();
    // The header as it goes out: the status line and the fields set.
    std::string headerText() const { return fields_.text(status_, reasonPhrase(status_)); }

    bool flushed() const { return flushed_; }
    bool failed() const { return failed_; }

  private:
    Connection& connection_;
    bool head_;
    int status_ = 200;
    HeaderFields fields_;
    std::string body_;
    bool fileBody_ = false;            // the body is a file's
    std::filesystem::path filePath_;   // the file sendFile names, opened when the answer goes
    platform::ReadableFile openFile_;  // the file of sendWholeFile, or the one sendFile names once opened
    std::uint64_t fileOffset_ = 0, fileLength_ = 0;
    bool omitBody_ = false;
    bool flushed_ = false;
    bool failed_ = false;
};

}  // namespace http
