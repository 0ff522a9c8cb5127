// What every request to the live server must carry before anything reads or changes the
// session: this server's own Host and Origin, a fetch from the page itself, the session's
// secret, and a body framed so that it can be bounded before it is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace live {

// A fresh secret from the system's random source: 32 bytes as 64 hex digits. Throws
// std::runtime_error when the source cannot be read.
std::string make_token();

// Compares in a time that does not depend on where the texts differ.
bool same_secret(const std::string &given, const std::string &secret);

// A request refused before any handler: the status and what the person is told.
struct Refusal {
    int status;
    std::string message;
};

class Guard {
public:
    explicit Guard(std::string token) : token_(std::move(token)) {}
    void set_port(int port) { port_ = port; }
    const std::string &token() const { return token_; }

    // Host, Origin, Sec-Fetch-Site and the method: what every request must pass.
    std::optional<Refusal> origin(const httplib::Request &req) const;
    // The session's secret, from the X-Session-Token header or the token parameter.
    std::optional<Refusal> secret(const httplib::Request &req) const;
    // A body as the page sends it: a POST's with its Content-Length, neither chunked nor
    // compressed; none on other requests.
    std::optional<Refusal> framing(const httplib::Request &req) const;
    // A POST's body is JSON.
    std::optional<Refusal> json_body(const httplib::Request &req) const;

private:
    bool own_host(const std::string &host) const;
    std::string token_;
    int port_ = 0;
};

// The headers every answer carries: no caching, no sniffing, no framing, scripts and styles of
// the page's own only.
void secure_headers(httplib::Response &res);

// A JSON body {"error": message}; a message with bytes that are not UTF-8 is made valid.
std::string error_body(const std::string &message);

// A text quoted in a message: at most 80 bytes, cut between characters, made valid UTF-8.
std::string quoted(const std::string &text);

}  // namespace live
