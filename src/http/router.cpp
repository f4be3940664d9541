/*
 * Chooses a handler for a request by its path. A request first has its path compared with the
 * clean form, then a route is looked up, and the outcome is a redirect, a 404 or a call of the
 * route's handler. Routes are added first; asHandler then moves the router into a function that
 * can be given to a server.
 */
#include "http/router.h"

#include <memory>

#include "http/percent.h"

namespace http {

void Router::handle(std::string path, Handler handler) {
    routes_.push_back({std::move(path), std::move(handler)});
}

const Router::Route* Router::find(const std::string& path) const {
    const Route* fallback = nullptr;
    // The first match in order of registration wins, so "/a/b/" must be added before "/a/" to be
    // reached. The "/" route is merely remembered, so its position among the others does not
    // matter.
    for (const auto& route : routes_) {
        if (route.path == "/")
            fallback = &route;
        else if (route.path == path)
            return &route;
        else if (route.path.back() == '/' && path.starts_with(route.path))
            return &route;
    }
    return fallback;
}

Handler Router::asHandler() && {
    // A std::function must be copyable; the shared pointer lets its copies use one router and
    // keeps that router alive as long as any of them.
    return [router = std::make_shared<Router>(std::move(*this))](Request& req, Response& res) {
        router->dispatch(req, res);
    };
}

void redirect(Response& res, std::string_view location, int status) {
    res.setHeader("Location", location);
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.setStatus(status);
}

namespace {

std::string withQuery(std::string path, std::string_view rawQuery) {
    if (!rawQuery.empty()) {
        path += '?';
        path += rawQuery;
    }
    return path;
}

}  // namespace

void Router::dispatch(Request& req, Response& res) const {
    // A path with "." or ".." segments or doubled slashes is sent to its clean form first,
    // so no handler ever sees one.
    const std::string clean = cleanPath(req.path());
    // The query is carried along: "/a//b" with "x=1" goes to "/a/b?x=1".
    if (clean != req.path()) return redirect(res, withQuery(clean, req.rawQuery()), 301);

    const Route* route = find(req.path());
    if (!route) {
        res.setStatus(404);
        res.setHeader("Content-Type", "text/plain; charset=utf-8");
        res.write("404 page not found\n");
        return;
    }
    // Checked only when nothing but the fallback matched, so a route for exactly "/docs" wins over
    // the redirect to "/docs/".
    if (route->path == "/") {
        // A prefix route also owns its path without the final slash, by redirect.
        const std::string slashed = req.path() + "/";
        for (const auto& other : routes_) {
            if (other.path.size() > 1 && other.path == slashed)
                return redirect(res, withQuery(other.path, req.rawQuery()), 301);
        }
    }
    route->handler(req, res);
}

}  // namespace http
