#include "server.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "actions.h"
#include "bounded.h"
#include "guard.h"
#include "page_files.h"
#include "session/gloss.h"
#include "workers.h"

namespace live {

namespace {

using json = nlohmann::json;

std::string dump(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void answer(httplib::Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_content(body, "application/json");
}

// A refusal decided before the body is read: the connection ends after the answer, so that a
// body left unread is never taken for the next request on it.
httplib::Server::HandlerResponse refuse_and_close(httplib::Response &res, const Refusal &r) {
    res.status = r.status;
    auto body = std::make_shared<std::string>(error_body(r.message));
    res.set_content_provider(body->size(), "application/json", [body](std::size_t offset, std::size_t, httplib::DataSink &sink) {
        sink.write(body->data() + offset, body->size() - offset);
        return false;  // stops the connection once the answer is out
    });
    return httplib::Server::HandlerResponse::Handled;
}

// A handler whose failures become a 500 with a message; the session goes on.
template <class F>
httplib::Server::Handler guarded(F f) {
    return [f](const httplib::Request &req, httplib::Response &res) {
        try {
            f(req, res);
        } catch (const std::exception &e) {
            answer(res, 500, error_body(std::string("the server failed: ") + e.what()));
        } catch (...) {
            answer(res, 500, error_body("the server failed"));
        }
    };
}

// The page's script and style read nothing of the session; everything else needs the secret.
bool public_path(const std::string &path) { return path == "/live.js" || path == "/live.css"; }

}  // namespace

struct Server::Impl {
    Backend &backend;
    double close_grace;
    Guard guard;
    BoundedServer http;
    int port = 0;
    std::thread serving, watching;
    std::atomic<bool> stopping{false};
    std::string page_json = "{}";

    // Open event streams, to tell a closed page from one that is reloading.
    std::mutex m;
    std::condition_variable cv;
    int streams = 0;
    bool ever_open = false;
    std::chrono::steady_clock::time_point last_close{};
    Picks picks;  // of the open selection, for a reload or another tab

    Impl(Backend &b, double grace) : backend(b), close_grace(grace), guard(make_token()) {
        http.new_task_queue = [] { return new Workers(256); };
    }

    void limits() {
        http.set_payload_max_length(max_body);
        // Idle sockets and slow senders give their thread back soon.
        http.set_keep_alive_max_count(100);
        http.set_keep_alive_timeout(2);
        http.set_read_timeout(2, 0);
        http.set_write_timeout(5, 0);
    }

    // Where the request comes from, then the session's secret.
    std::optional<Refusal> admit(const httplib::Request &req, bool open) const {
        if (auto r = guard.origin(req)) return r;
        if (open) return std::nullopt;
        return guard.secret(req);
    }

    // The body as it arrives, at most max_body bytes of it: whatever its framing (a length,
    // chunks, or none till the end) nothing more is kept. False with *why when it is refused.
    static bool read_body(httplib::Response &res, const httplib::ContentReader &reader,
                          std::string *body, Refusal *why) {
        bool over = false;
        const bool whole = reader([&](const char *data, std::size_t n) {
            if (body->size() + n > max_body) return !(over = true);
            body->append(data, n);
            return true;
        });
        if (over || res.status == 413) *why = {413, "refused: the body is larger than " + std::to_string(max_body) + " bytes"};
        else if (!whole) *why = {400, "refused: the body could not be read"};
        else return true;
        return false;
    }

    // A POST handler: the request is judged once its body is read, within bounds.
    template <class F>
    void post(const char *path, F f) {
        http.Post(path, [this, f](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
            try {
                // A form's parts would be read by the library's own rules: refused unread.
                if (req.is_multipart_form_data())
                    return void(refuse_and_close(res, {415, "refused: the body must be JSON (Content-Type: application/json)"}));
                std::string body;
                Refusal why{};
                std::optional<Refusal> r = guard.framing(req);  // told first, once the body is read
                // A body left partly unread ends the connection: its rest is no next request.
                if (!read_body(res, reader, &body, &why)) return void(refuse_and_close(res, r ? *r : why));
                if (!r) r = admit(req, false);
                if (!r) r = guard.json_body(req);
                if (r) return answer(res, r->status, error_body(r->message));
                f(body, res);
            } catch (const std::exception &e) {
                answer(res, 500, error_body(std::string("the server failed: ") + e.what()));
            } catch (...) {
                answer(res, 500, error_body("the server failed"));
            }
        });
    }

    void checks() {
        // A POST is judged by its handler once its body is read within bounds (post above), so
        // that nothing unread is left on the connection to be taken for the next request; any
        // other request carries no body and is judged here.
        http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            secure_headers(res);
            try {
                if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
                if (auto r = guard.framing(req)) return refuse_and_close(res, *r);
                if (auto r = admit(req, public_path(req.path))) return refuse_and_close(res, *r);
            } catch (const std::exception &e) {
                return refuse_and_close(res, {500, std::string("the server failed: ") + e.what()});
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            answer(res, 500, error_body("the server failed"));
        });
        http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
            if (res.has_header("Content-Type")) return httplib::Server::HandlerResponse::Unhandled;
            try {
                if (res.status == 413) answer(res, 413, error_body("refused: the body is larger than " + std::to_string(max_body) + " bytes"));
                else if (res.status == 404) answer(res, 404, error_body("no such page: " + quoted(req.path)));
                else answer(res, res.status, error_body("refused (" + std::to_string(res.status) + ")"));
            } catch (...) {
                answer(res, res.status, "{\"error\": \"refused\"}");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    }

    void page() {
        for (std::size_t i = 0; i < page_file_count; ++i) {
            const PageFile &f = page_files[i];
            auto serve = guarded([&f](const httplib::Request &, httplib::Response &res) {
                res.set_content(reinterpret_cast<const char *>(f.data), f.size, f.type);
            });
            http.Get(f.path, serve);
            if (std::string(f.path) == "/index.html") http.Get("/", serve);
        }
        http.Get("/page.json", guarded([this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> lk(m);
            answer(res, 200, page_json);
        }));
        http.Get("/session.json", guarded([this](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Disposition", "attachment; filename=\"live-session.json\"");
            answer(res, 200, backend.recording());
        }));
        http.Get("/drawing.dxf", guarded([this](const httplib::Request &, httplib::Response &res) {
            const Reply r = backend.dxf();
            if (r.status != 200) return answer(res, r.status, r.body);
            res.set_header("Content-Disposition", "attachment; filename=\"live-drawing.dxf\"");
            res.set_content(r.body, "application/dxf");
        }));
    }

    void session_routes() {
        http.Get("/state", guarded([this](const httplib::Request &req, httplib::Response &res) {
            std::uint64_t after = 0;
            long wait_ms = 0;
            try {
                if (req.has_param("after")) after = std::stoull(req.get_param_value("after"));
                if (req.has_param("wait")) wait_ms = std::stol(req.get_param_value("wait"));
            } catch (const std::exception &) {
                return answer(res, 400, error_body("after and wait are whole numbers"));
            }
            wait_ms = std::max(0L, std::min(wait_ms, 20000L));
            answer(res, 200, backend.state(after, std::chrono::milliseconds(wait_ms)));
        }));
        post("/act", [this](const std::string &body, httplib::Response &res) {
            const Reply r = backend.act(body);
            if (r.status == 200) {
                std::lock_guard<std::mutex> lk(m);
                picks = {};  // the selection they belong to is answered
            }
            answer(res, r.status, r.body);
        });
        post("/view", [this](const std::string &body, httplib::Response &res) {
            const Reply r = backend.view(body);
            answer(res, r.status, r.body);
        });
        post("/quit", [this](const std::string &, httplib::Response &res) {
            backend.quit("the person quit");
            answer(res, 200, dump(json{{"quitting", true}}));
        });
        http.Get("/picks", guarded([this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> lk(m);
            answer(res, 200, dump(json{{"version", picks.version}, {"pick", picks.names}}));
        }));
        post("/picks", [this](const std::string &body, httplib::Response &res) {
            Picks p;
            Refusal why{};
            if (!parse_picks(body, &p, &why)) return answer(res, why.status, error_body(why.message));
            std::lock_guard<std::mutex> lk(m);
            picks = std::move(p);
            answer(res, 200, dump(json{{"kept", picks.names.size()}}));
        });
        http.Get("/events", guarded([this](const httplib::Request &, httplib::Response &res) { events(res); }));
        // Any other POST is read within bounds too, then answered 404.
        post(".*", [](const std::string &, httplib::Response &res) { answer(res, 404, error_body("no such page")); });
    }

    // Tells the page when the state moves on, and the server when the page is gone.
    void events(httplib::Response &res) {
        {
            std::lock_guard<std::mutex> lk(m);
            ++streams;
            ever_open = true;
        }
        auto seen = std::make_shared<std::uint64_t>(0);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](std::size_t, httplib::DataSink &sink) {
                if (stopping) return false;
                const std::uint64_t v = backend.wait_version(*seen, std::chrono::milliseconds(1000));
                std::string msg = ": alive\n\n";
                if (v > *seen) {
                    *seen = v;
                    msg = "event: state\ndata: " + std::to_string(v) + "\n\n";
                }
                return sink.write(msg.data(), msg.size()) && !stopping;
            },
            [this](bool) {
                std::lock_guard<std::mutex> lk(m);
                --streams;
                last_close = std::chrono::steady_clock::now();
                cv.notify_all();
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
    impl_->limits();
    impl_->checks();
    impl_->page();
    impl_->session_routes();
    if (port == 0) {
        impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
        if (impl_->port > 0) {
            impl_->guard.set_port(impl_->port);
            return true;
        }
    } else if (impl_->http.bind_to_port("127.0.0.1", port)) {
        impl_->port = port;
        impl_->guard.set_port(port);
        return true;
    }
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)";
    return false;
}

int Server::port() const { return impl_->port; }

std::string Server::address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->guard.token();
}

std::string Server::set_page(const PageInfo &info) {
    json page{{"record", info.record_file}, {"gloss_on", info.gloss_on}};
    std::string error;
    try {
        const session::Gloss g = session::Gloss::load(info.gloss_file);
        page["gloss"] = g.entries();
    } catch (const std::exception &e) {
        error = e.what();
        page["gloss_error"] = error;
    }
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->page_json = dump(page);
    return info.gloss_on ? error : std::string();
}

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
