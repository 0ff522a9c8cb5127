/*
 * Turns HTTP requests on the loopback address into calls on the backend, and ends the session when
 * the page has gone away. Calls go in the order bind, start, stop: bind registers the handlers and
 * settles the port that the host check compares against, start launches one thread that serves and
 * one that watches for a closed page, and stop ends and joins both. The handlers run on the HTTP
 * library's threads, so they share the count of open event streams with the watcher under one
 * mutex.
 */
#include "server.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "page_files.h"

namespace live {

namespace {

std::string error_body(const std::string &message) { return nlohmann::json{{"error", message}}.dump(); }

void refuse(httplib::Response &res, int status, const std::string &message) {
    res.status = status;
    res.set_content(error_body(message), "application/json");
}

}  // namespace

struct Server::Impl {
    Backend &backend;
    double close_grace;
    httplib::Server http;
    int port = 0;
    std::thread serving, watching;
    // Atomic because the event streams read it without holding m.
    std::atomic<bool> stopping{false};

    // Open event streams, to tell a closed page from one that is reloading.
    std::mutex m;
    std::condition_variable cv;
    int streams = 0;
    // False until a first event stream opens, so a session still waiting for its page is not
    // ended.
    bool ever_open = false;
    std::chrono::steady_clock::time_point last_close{};

    Impl(Backend &b, double grace) : backend(b), close_grace(grace) {}

    // Compares the whole text, port included: on port 8400 "localhost:8400" passes, while
    // "localhost" and "localhost:8401" do not.
    bool own_host(const std::string &host) const {
        const std::string p = ":" + std::to_string(port);
        return host == "127.0.0.1" + p || host == "localhost" + p;
    }

    // True when the request is refused; res then holds the answer.
    bool refused(const httplib::Request &req, httplib::Response &res) const {
        const std::string host = req.get_header_value("Host");
        if (!own_host(host)) {
            refuse(res, 403, "refused: the request names the host \"" + host + "\", not this server's 127.0.0.1:" +
                                 std::to_string(port));
            return true;
        }
        // A missing Origin is accepted, since browsers leave it out of ordinary page loads.
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin.rfind("http://", 0) != 0 || !own_host(origin.substr(7))) {
                refuse(res, 403, "refused: the request comes from the origin \"" + origin + "\", not from this server's page");
                return true;
            }
        }
        // A prefix test, so that "application/json; charset=utf-8" passes too.
        if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            refuse(res, 415, "refused: the body must be JSON (Content-Type: application/json)");
            return true;
        }
        return false;
    }

    void routes() {
        http.set_payload_max_length(max_body);
        http.set_keep_alive_max_count(100);
        // The server answers only its own page: a request that names another host (a rebinding
        // name) or comes from another origin is refused before any handler acts on it. A POST is
        // judged in its handler, once its body is read: refused before, the body would stay unread
        // on the kept-alive connection and be taken for the next request on it.
        http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            if (req.method != "POST" && refused(req, res)) return httplib::Server::HandlerResponse::Handled;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
            // A body set by refuse stays as it is; only errors raised by the library itself arrive
            // empty and get their message here.
            if (!res.body.empty()) return;
            if (res.status == 413) refuse(res, 413, "refused: the body is larger than " + std::to_string(max_body) + " bytes");
            else if (res.status == 404) refuse(res, 404, "no such page: " + req.path);
            else refuse(res, res.status, "refused (" + std::to_string(res.status) + ")");
        });

        for (std::size_t i = 0; i < page_file_count; ++i) {
            const PageFile &f = page_files[i];
            // The reference is to an element of the global table, not to the loop's variable, so
            // it stays valid after the loop.
            auto serve = [&f](const httplib::Request &, httplib::Response &res) {
                res.set_content(reinterpret_cast<const char *>(f.data), f.size, f.type);
            };
            http.Get(f.path, serve);
            if (std::string(f.path) == "/index.html") http.Get("/", serve);
        }

        http.Get("/state", [this](const httplib::Request &req, httplib::Response &res) {
            std::uint64_t after = 0;
            long wait_ms = 0;
            try {
                if (req.has_param("after")) after = std::stoull(req.get_param_value("after"));
                if (req.has_param("wait")) wait_ms = std::stol(req.get_param_value("wait"));
            } catch (const std::exception &) {
                return refuse(res, 400, "after and wait are whole numbers");
            }
            // Bounds how long one request can hold a server thread: 60000 becomes 20000, and -5
            // becomes 0.
            wait_ms = std::max(0L, std::min(wait_ms, 20000L));
            res.set_content(backend.state(after, std::chrono::milliseconds(wait_ms)), "application/json");
        });
        http.Post("/act", [this](const httplib::Request &req, httplib::Response &res) {
            if (refused(req, res)) return;
            const Reply r = backend.act(req.body);
            res.status = r.status;
            res.set_content(r.body, "application/json");
        });
        http.Post("/view", [this](const httplib::Request &req, httplib::Response &res) {
            if (refused(req, res)) return;
            const Reply r = backend.view(req.body);
            res.status = r.status;
            res.set_content(r.body, "application/json");
        });
        http.Post("/quit", [this](const httplib::Request &req, httplib::Response &res) {
            if (refused(req, res)) return;
            backend.quit("the person quit");
            res.set_content(nlohmann::json{{"quitting", true}}.dump(), "application/json");
        });
        http.Get("/session.json", [this](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Disposition", "attachment; filename=\"live-session.json\"");
            res.set_content(backend.recording(), "application/json");
        });
        // Tells the page when the state moves on, and the server when the page is gone.
        http.Get("/events", [this](const httplib::Request &, httplib::Response &res) {
            {
                // Counted before the first event is sent; the release callback below takes it
                // back.
                std::lock_guard<std::mutex> lk(m);
                ++streams;
                ever_open = true;
            }
            // Shared, because the provider is called again for each message and must remember the
            // last version sent. Starting at 0 makes a newly opened page hear of any version above
            // 0 at once.
            auto seen = std::make_shared<std::uint64_t>(0);
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, seen](std::size_t, httplib::DataSink &sink) {
                    if (stopping) return false;
                    const std::uint64_t v = backend.wait_version(*seen, std::chrono::milliseconds(1000));
                    // Event stream clients ignore a line that begins with a colon. Sending one
                    // after a wait without news makes a write happen anyway, and a failed write is
                    // how a vanished page is noticed.
                    std::string msg = ": alive\n\n";
                    if (v > *seen) {
                        *seen = v;
                        msg = "event: state\ndata: " + std::to_string(v) + "\n\n";
                    }
                    return sink.write(msg.data(), msg.size()) && !stopping;
                },
                [this](bool) {
                    // Runs however the stream ended, which is why the success flag is ignored.
                    std::lock_guard<std::mutex> lk(m);
                    --streams;
                    last_close = std::chrono::steady_clock::now();
                    cv.notify_all();
                });
        });
    }

    // A page that was open and is gone for longer than a reload takes ends the session.
    void watch() {
        std::unique_lock<std::mutex> lk(m);
        while (!stopping) {
            // The time limit is needed because nothing notifies when the grace period runs out.
            // Early wakeups do no harm, as the conditions are tested again each time.
            cv.wait_for(lk, std::chrono::milliseconds(250));
            if (stopping || !ever_open || streams > 0) continue;
            const auto gone = std::chrono::steady_clock::now() - last_close;
            if (gone > std::chrono::duration<double>(close_grace)) {
                // Cleared before the lock is released, so one closing is reported once; a new
                // stream sets it again.
                ever_open = false;
                // Released during the call, so that event streams can still open and close, and
                // stop can take the mutex, while the backend handles it.
                lk.unlock();
                backend.quit("the page was closed");
                lk.lock();
            }
        }
    }
};

Server::Server(Backend &backend, double close_grace) : impl_(std::make_unique<Impl>(backend, close_grace)) {}

Server::~Server() { stop(); }

bool Server::bind(int port, std::string *error) {
    impl_->routes();
    if (port == 0) {
        // The port the system chose is kept, since the host check needs the real number rather
        // than 0.
        impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
        if (impl_->port > 0) return true;
    } else if (impl_->http.bind_to_port("127.0.0.1", port)) {
        impl_->port = port;
        return true;
    }
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)";
    return false;
}

int Server::port() const { return impl_->port; }

void Server::start() {
    // Blocks in its thread until http.stop is called.
    impl_->serving = std::thread([this] { impl_->http.listen_after_bind(); });
    impl_->watching = std::thread([this] { impl_->watch(); });
}

// May be called again, as the destructor does after an explicit stop: threads already joined are
// skipped.
void Server::stop() {
    if (!impl_) return;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        // Set before the server is stopped and joined, because the serving thread waits for its
        // handlers: an event stream ends only when it sees this flag or a write fails.
        impl_->stopping = true;
        impl_->cv.notify_all();
    }
    impl_->http.stop();
    if (impl_->serving.joinable()) impl_->serving.join();
    if (impl_->watching.joinable()) impl_->watching.join();
}

}  // namespace live
