/*
 * Decides from a request's method, headers and token whether it may be served, and supplies the
 * headers and JSON error text for the answers. Each check of Guard returns nothing when the
 * request passes, or a Refusal with the HTTP status and a message. The checks change no state:
 * they compare the request with the port and the token the Guard holds. Text taken from the
 * request goes through quoted before it enters a message, and error_body turns a message into a
 * JSON object.
 */
#include "guard.h"

#include <sys/random.h>

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "session/format.h"

namespace live {

namespace {

// Changes A to Z only and leaves other bytes alone, whatever the locale.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // Some character is known not to be blank here, so find_last_not_of finds one as well and the
    // length is at least 1.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "application/json", alone or with "charset=utf-8"; not a type that merely starts so.
bool json_type(const std::string &value) {
    const std::string v = lower(value);
    const auto semi = v.find(';');
    // Without a semicolon, substr takes the whole value. The comparison is with the full type, so
    // "application/jsonp" fails.
    if (trim(v.substr(0, semi)) != "application/json") return false;
    if (semi == std::string::npos) return true;
    std::string param = trim(v.substr(semi + 1));
    // One parameter at most. "application/json;" fails a little further on, as its empty parameter
    // has no equals sign.
    if (param.find(';') != std::string::npos) return false;
    const auto eq = param.find('=');
    if (eq == std::string::npos || trim(param.substr(0, eq)) != "charset") return false;
    std::string charset = trim(param.substr(eq + 1));
    // Takes off a pair of quotes, so charset="utf-8" passes as well; the size test keeps a single
    // quote character from counting as both ends.
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') charset = charset.substr(1, charset.size() - 2);
    return charset == "utf-8";
}

bool digits(const std::string &s) {
    // Eighteen digits stay below 10^18, so a text that passes fits a signed 64-bit integer. Signs
    // and blanks are refused with everything else that is not a digit.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Gives 32 random bytes as 64 lowercase hex digits, which can stand in an address or a header
// without escaping.
std::string make_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `got` until the array is full. Any other error throws, so no token is made from
    // a partly filled array.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot read the system's random source: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// Differences are gathered in `diff` instead of returning at the first one, so the time taken does
// not tell how much of the text matched. A wrong length sets diff from the start, so a longer text
// that begins with the secret still fails.
bool same_secret(const std::string &given, const std::string &secret) {
    // Every byte of the secret is looked at, whatever the given text is.
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    return diff == 0;
}

// An exact comparison, port included: on port 8080 "localhost:8080" passes, while "localhost"
// alone does not. Another name that resolves to this machine fails too, which keeps a foreign page
// from reaching the server under its own host name.
bool Guard::own_host(const std::string &host) const {
    const std::string p = ":" + std::to_string(port_);
    return host == "127.0.0.1" + p || host == "localhost" + p;
}

std::optional<Refusal> Guard::origin(const httplib::Request &req) const {
    if (req.method != "GET" && req.method != "POST")
        return Refusal{405, "refused: the method " + quoted(req.method) + " is not served (GET and POST only)"};
    // A missing Host reads as an empty text, which own_host refuses.
    const std::string host = req.get_header_value("Host");
    if (!own_host(host))
        return Refusal{403, "refused: the request names the host " + quoted(host) + ", not this server's 127.0.0.1:" +
                                std::to_string(port_)};
    // Browsers leave Origin out of ordinary page loads, so its absence is no ground for refusal.
    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        if (origin.rfind("http://", 0) != 0 || !own_host(origin.substr(7)))
            return Refusal{403, "refused: the request comes from the origin " + quoted(origin) + ", not from this server's page"};
    }
    // A browser says where a request comes from; only the page itself and an address typed
    // by the person are served (a page on another port of this machine is "same-site").
    if (req.has_header("Sec-Fetch-Site")) {
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        if (site != "same-origin" && site != "none")
            return Refusal{403, "refused: the request was sent by another site's page (Sec-Fetch-Site: " + quoted(site) + ")"};
    }
    return std::nullopt;
}

std::optional<Refusal> Guard::secret(const httplib::Request &req) const {
    std::string given;
    // The header wins: when it is present, even empty, the address's parameter is not looked at.
    if (req.has_header("X-Session-Token")) given = req.get_header_value("X-Session-Token");
    else if (req.has_param("token")) given = req.get_param_value("token");
    if (given.empty())
        return Refusal{403, "refused: this session answers only its own page; open the address quenlar-session printed "
                            "(with its ?token=...)"};
    if (!same_secret(given, token_)) return Refusal{403, "refused: the token is not this session's"};
    return std::nullopt;
}

std::optional<Refusal> Guard::framing(const httplib::Request &req) const {
    if (req.method != "POST") {
        // The presence of the header is enough, so a GET with "Content-Length: 0" is refused as
        // well.
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            return Refusal{400, "refused: a " + quoted(req.method) + " request carries no body"};
        return std::nullopt;
    }
    if (req.has_header("Transfer-Encoding"))
        return Refusal{411, "refused: a body is sent whole with its Content-Length, not in chunks (Transfer-Encoding)"};
    if (!req.has_header("Content-Length")) return Refusal{411, "refused: a body needs its Content-Length"};
    // Two equal values are refused like two different ones, so the body's length never depends on
    // which header is read.
    if (req.get_header_value_count("Content-Length") != 1) return Refusal{400, "refused: more than one Content-Length"};
    const std::string length = req.get_header_value("Content-Length");
    if (!digits(length)) return Refusal{400, "refused: the Content-Length " + quoted(length) + " is not a number"};
    if (req.has_header("Content-Encoding") && lower(req.get_header_value("Content-Encoding")) != "identity")
        return Refusal{415, "refused: a body is sent as it is, not compressed (Content-Encoding)"};
    return std::nullopt;
}

std::optional<Refusal> Guard::json_body(const httplib::Request &req) const {
    // The count refuses a missing type and a repeated one alike, before the value is parsed.
    if (req.get_header_value_count("Content-Type") != 1 || !json_type(req.get_header_value("Content-Type")))
        return Refusal{415, "refused: the body must be JSON (Content-Type: application/json)"};
    return std::nullopt;
}

// Call it once for a response: set_header adds an entry and does not replace one of the same name.
void secure_headers(httplib::Response &res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    // Inline scripts and styles do not run under this policy, so the page has to load both from
    // this server; images may also be data: addresses.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    // The page's address can carry the token, and this keeps the browser from passing that address
    // on in a Referer header.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cross-Origin-Opener-Policy", "same-origin");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

std::string error_body(const std::string &message) {
    using json = nlohmann::json;
    // Bytes that are not valid UTF-8 are replaced, where dump would by default throw while an
    // error is being reported. The indent of -1 keeps the object on one line.
    return json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string quoted(const std::string &text) {
    const std::string cut = session::utf8_prefix(text, 80);
    // The dots appear only when something was cut off; the sizes are compared on the text before
    // utf8_text has worked on it.
    return "\"" + session::utf8_text(cut) + (cut.size() < text.size() ? "...\"" : "\"");
}

}  // namespace live
