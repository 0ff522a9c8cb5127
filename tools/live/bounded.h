// The HTTP server with the head of every request bounded before the library reads it: the
// library's own line reader grows without bound while a request line or the headers go on, so
// each request's line and headers must arrive whole, within max_head bytes and the read
// timeout, or the connection gets a short refusal and is closed.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace live {

// Biggest request line and headers, with the blank line that ends them, the server reads.
constexpr std::size_t max_head = 16 * 1024;

class BoundedServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace live
