#include "bounded.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "guard.h"

namespace live {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds to_ms(time_t sec, time_t usec) {
    return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

// Waits for the socket to become ready for `events`, at most `wait`; false on timeout or error.
bool ready(socket_t sock, short events, std::chrono::milliseconds wait) {
    pollfd p{sock, events, 0};
    const Clock::time_point end = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

void address_of(socket_t sock, bool peer, std::string &ip, int &port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr *>(&a), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len);
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (r != 0 || ::getnameinfo(reinterpret_cast<sockaddr *>(&a), len, host, sizeof host, serv, sizeof serv,
                                NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(serv);
}

enum class Head { whole, too_long, too_slow, gone };

// A connection's stream for the library: what was read ahead while waiting for a head is given
// out first, then the socket's bytes, never more than the library asks for, so that nothing of
// the next request on the connection is read before its own head is checked.
class Connection : public httplib::Stream {
public:
    Connection(socket_t sock, std::chrono::milliseconds read_wait, std::chrono::milliseconds write_wait)
        : sock_(sock), read_wait_(read_wait), write_wait_(write_wait) {}

    // Reads ahead until a whole head is held: its first byte within `first`, the rest within
    // the read timeout, all of it within max_head bytes.
    Head await_head(std::chrono::milliseconds first) {
        buf_.erase(0, off_);
        off_ = 0;
        Clock::time_point end = Clock::now() + first;
        bool started = !buf_.empty();
        if (started) end = Clock::now() + read_wait_;
        for (;;) {
            if (ends_head()) return Head::whole;
            if (buf_.size() >= max_head) return Head::too_long;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || !ready(sock_, POLLIN, left)) return started ? Head::too_slow : Head::gone;
            char chunk[4096];
            const ssize_t n = recv_some(chunk, std::min(sizeof chunk, max_head - buf_.size()));
            if (n <= 0) return Head::gone;  // nothing more will come to be answered
            buf_.append(chunk, static_cast<std::size_t>(n));
            if (!started) end = Clock::now() + read_wait_;
            started = true;
        }
    }

    bool is_readable() const override { return off_ < buf_.size() || ready(sock_, POLLIN, read_wait_); }
    bool is_writable() const override { return ready(sock_, POLLOUT, write_wait_); }

    ssize_t read(char *ptr, size_t size) override {
        if (off_ < buf_.size()) {
            const std::size_t n = std::min(size, buf_.size() - off_);
            std::memcpy(ptr, buf_.data() + off_, n);
            off_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!ready(sock_, POLLIN, read_wait_)) return -1;
        return recv_some(ptr, size);
    }

    ssize_t write(const char *ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    // Ends the sending side, then takes what the client still sends, within bounds, so that
    // closing with it unread does not reset the connection before the client has read the answer.
    void linger() {
        ::shutdown(sock_, SHUT_WR);
        const Clock::time_point end = Clock::now() + read_wait_;
        char chunk[4096];
        for (std::size_t taken = 0; taken < 1024 * 1024;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || !ready(sock_, POLLIN, left)) return;
            const ssize_t n = recv_some(chunk, sizeof chunk);
            if (n <= 0) return;
            taken += static_cast<std::size_t>(n);
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // A line that is only CRLF after the end of another: the blank line that ends the headers.
    bool ends_head() const { return buf_.find("\n\r\n") != std::string::npos; }

    ssize_t recv_some(char *ptr, std::size_t size) {
        ssize_t n;
        do n = ::recv(sock_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }

    socket_t sock_;
    std::chrono::milliseconds read_wait_, write_wait_;
    std::string buf_;     // read ahead, at most max_head bytes
    std::size_t off_ = 0;  // of it given to the library
};

// The refusal of a head that is too long or too slow, as every other error of the server.
void refuse(Connection &c, Head why) {
    const bool slow = why == Head::too_slow;
    httplib::Response res;
    secure_headers(res);
    const std::string body = error_body(slow ? "refused: the request line and headers did not arrive in time"
                                             : "refused: the request line and headers are longer than "
                                                   + std::to_string(max_head) + " bytes");
    std::string out = slow ? "HTTP/1.1 408 Request Timeout\r\n" : "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    for (const auto &h : res.headers) out += h.first + ": " + h.second + "\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < out.size();) {
        const ssize_t n = c.write(out.data() + sent, out.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    c.linger();
}

}  // namespace

// As the library's own, but each request, the first and every kept-alive one, is read only
// once its head is whole.
bool BoundedServer::process_and_close_socket(socket_t sock) {
    Connection c(sock, to_ms(read_timeout_sec_, read_timeout_usec_), to_ms(write_timeout_sec_, write_timeout_usec_));
    bool ret = false;
    for (std::size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
        const Head h = c.await_head(std::chrono::seconds(keep_alive_timeout_sec_));
        if (h == Head::gone) break;
        if (h != Head::whole) {
            refuse(c, h);
            break;
        }
        bool closed = false;
        ret = process_request(c, count == 1, closed, nullptr);
        if (!ret || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}

}  // namespace live
