#include "screenrec/handler.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "core/access.h"
#include "core/api.h"
#include "http/static_files.h"
#include "json/reader.h"
#include "json/writer.h"

namespace screenrec {
namespace {

constexpr std::size_t kBodyLimit = 64 * 1024;

// The recording's answers are never cached and end with a line feed.
void endAnswer(http::Response& res) {
    res.setHeader("Cache-Control", "no-store");
    res.write("\n");
}
void answerJson(http::Response& res, std::string_view body) {
    core::writeJson(res, body);
    endAnswer(res);
}
void answerError(http::Response& res, int status, std::string_view message) {
    core::jsonError(res, status, message);
    endAnswer(res);
}
void answerError(http::Response& res, const Error& error) {
    core::jsonError(res, error);
    endAnswer(res);
}
void answerOk(http::Response& res) {
    answerJson(res, R"({"ok":true})");
}
void plainNotFound(http::Response& res, std::string_view text) {
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setStatus(404);
    res.write(text);
    res.write("\n");
}

std::optional<ScreenRecRequest> parseRequest(std::string_view body) {
    auto reader = json::ObjectReader::parse(body);
    if (!reader) return std::nullopt;
    ScreenRecRequest r;
    if (!reader->get("title", r.title) || !reader->get("x", r.x) || !reader->get("y", r.y) ||
        !reader->get("w", r.w) || !reader->get("h", r.h) || !reader->get("dpr", r.dpr) ||
        !reader->get("innerW", r.innerW) || !reader->get("innerH", r.innerH))
        return std::nullopt;
    return r;
}

void start(ScreenRecording& recording, http::Request& req, http::Response& res) {
    auto body = req.readBody(kBodyLimit);
    if (!body) return answerError(res, 400, "bad request");
    const auto request = parseRequest(*body);
    if (!request || !(request->w >= 8) || !(request->h >= 8)) return answerError(res, 400, "bad request");
    if (Status started = recording.start(*request); !started) return answerError(res, started.error());
    answerOk(res);
}

void stop(ScreenRecording& recording, http::Response& res) {
    const Result<StopSummary> stopped = recording.stop();
    if (!stopped) return answerError(res, stopped.error());
    json::Writer out;
    out.beginObject()
        .field("duration", stopped->duration)
        .field("frames", static_cast<std::uint64_t>(stopped->frames))
        .field("h", stopped->h)
        .field("ok", true)
        .field("w", stopped->w)
        .endObject();
    answerJson(res, out.str());
}

void index(const ScreenRecording& recording, http::Response& res) {
    const RecordingIndex pictures = recording.index();
    json::Writer out;
    out.beginObject().key("frames");
    if (pictures.frames.empty()) {
        out.null();
    } else {
        out.beginArray();
        for (std::int64_t t : pictures.frames) out.value(t);
        out.endArray();
    }
    out.field("h", pictures.h).field("running", pictures.running).field("w", pictures.w).endObject();
    answerJson(res, out.str());
}

void frame(const ScreenRecording& recording, http::Request& req, http::Response& res) {
    const std::string text = req.query().get("i");
    std::int64_t i = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
    const bool number = !text.empty() && ec == std::errc{} && end == text.data() + text.size();
    const std::optional<std::filesystem::path> file = number ? recording.pictureFile(i) : std::nullopt;
    if (!file) return plainNotFound(res, "no such picture");
    res.setHeader("Content-Type", "image/jpeg");
    res.setHeader("Cache-Control", "no-store");
    http::serveOneFile(req, res, *file);
}

}  // namespace

// The verbs that change the recording, which only a POST may use.
bool changesRecording(std::string_view verb) {
    return verb == "start" || verb == "pause" || verb == "resume" || verb == "stop" || verb == "discard";
}

void handleRecording(ScreenRecording& recording, http::Request& req, http::Response& res) {
    if (!core::isLocalhost(req)) return answerError(res, 403, "screen recording only works on this computer");
    const std::string& path = req.path();
    const std::string_view verb = std::string_view(path).substr(path.rfind('/') + 1);
    // An address typed or a link followed must not stop or throw away a recording.
    if (changesRecording(verb) && req.method() != "POST") {
        res.setHeader("Allow", "POST");
        return answerError(res, 405, "use POST");
    }
    if (verb == "available")
        return answerJson(res, recording.available() ? R"({"ok":true})" : R"({"ok":false})");
    if (verb == "start") return start(recording, req, res);
    if (verb == "pause") {
        recording.pause();
        return answerOk(res);
    }
    if (verb == "resume") {
        recording.resume();
        return answerOk(res);
    }
    if (verb == "stop") return stop(recording, res);
    if (verb == "index") return index(recording, res);
    if (verb == "frame") return frame(recording, req, res);
    if (verb == "discard") {
        recording.discard();
        return answerOk(res);
    }
    plainNotFound(res, "404 page not found");
}

void handleScreenRec(http::Request& req, http::Response& res) {
    handleRecording(screenRecording(), req, res);
}

}  // namespace screenrec
