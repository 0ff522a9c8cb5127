// The HTTP side of a live session: the page, its state and the person's actions, on 127.0.0.1
// only. Nothing that reads or changes the session is answered without the session's secret
// (tools/live/guard.h); requests whose Host or Origin is not this server's own address, or that
// another site's page sends, are refused; bodies are bounded before they are read; every
// refusal is a 4xx with a message and a failure inside a handler a 500, the session going on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace live {

struct Reply {
    int status = 200;
    std::string body;  // JSON
};

// What the server asks of the live session; called on the server's threads.
class Backend {
public:
    virtual ~Backend() = default;
    // The state the page shows, once its version is above `after` or the wait is over.
    virtual std::string state(std::uint64_t after, std::chrono::milliseconds wait) = 0;
    // Waits for a version above `after`; 0 when the wait ended without one.
    virtual std::uint64_t wait_version(std::uint64_t after, std::chrono::milliseconds wait) = 0;
    virtual Reply act(const std::string &body) = 0;
    virtual Reply view(const std::string &body) = 0;
    virtual std::string recording() = 0;
    // The live curves as DXF text (status 200), or a JSON error.
    virtual Reply dxf() = 0;
    virtual void quit(const std::string &why) = 0;
    virtual bool ended() = 0;
};

// Biggest request body the server reads.
constexpr std::size_t max_body = 64 * 1024;

// What the page shows besides the state.
struct PageInfo {
    std::string record_file;  // named on the end panels; empty: none
    std::string gloss_file;   // the English glosses of the tool's texts
    bool gloss_on = false;    // the page starts with them shown
};

class Server {
public:
    Server(Backend &backend, double close_grace);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    // Binds 127.0.0.1:port (0: any free port); false with *error when it cannot.
    bool bind(int port, std::string *error);
    int port() const;
    // The page's address with the session's secret, as the person is told it.
    std::string address() const;
    // The page's settings; the reason when the glosses are asked for and cannot be read.
    std::string set_page(const PageInfo &info);
    void start();  // serves on a thread of its own
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace live
