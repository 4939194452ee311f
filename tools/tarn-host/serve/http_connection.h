// The connections of HttpServer (http_server.h) on Boost.Beast: a Connection, its reads and
// writes each run to its end with a time limit on the I/O context of its own, and the Exchange
// of one request on it. Used by http_server.cpp alone, on the thread that serves the connection
// (abort excepted).
#ifndef TARN_HOST_SERVE_HTTP_CONNECTION_H
#define TARN_HOST_SERVE_HTTP_CONNECTION_H

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "serve/http_server.h"

namespace tarn_host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

class Connection {
public:
    Connection(std::shared_ptr<asio::io_context> context, tcp::socket socket);

    beast::tcp_stream& stream() { return stream_; }
    beast::flat_buffer& buffer() { return buffer_; }

    // Runs one operation to its end or until limit has passed (then the connection is closed
    // and the result is beast::error::timeout): start(done) begins it with done as its
    // completion handler. After abort, nothing is begun and the result is operation_aborted.
    template <typename Start>
    error_code await(std::chrono::steady_clock::duration limit, Start start);
    // The same for an operation whose handler also gives the bytes it moved.
    template <typename Start>
    error_code await(std::chrono::steady_clock::duration limit, Start start, size_t& moved);

    // Any thread: ends the connection's reads and writes, those running and those to come.
    void abort();

    // Watches for the client closing its side (or sending anything) while the connection only
    // writes; gone tells, without waiting, whether it has.
    void watchClient();
    bool gone();
    // Stops watching.
    void endWatch();

    // Answers a request that could not be read (too large a header, malformed) with one line,
    // and closes; a client that went away or took too long is not answered.
    void refuseUnread(const error_code& ec, const HeaderList& defaults);
    // Before the connection is closed with the client still sending: the rest of what it sends
    // is read and dropped for a moment, so that it reads the answer rather than a reset.
    void linger();

private:
    void runUntil(const bool& done);

    std::shared_ptr<asio::io_context> context_; // outlives the stream
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::atomic<bool> aborted_{false};
    bool watching_ = false;
    bool gone_ = false;
    char watched_ = 0;
};

// One request read up to its body, and its answer.
class Exchange final : public HttpExchange {
public:
    Exchange(Connection& connection, http::request_parser<http::empty_body>& parser,
             const HeaderList& defaults);

    const RequestHead& request() const override { return head_; }
    Body readBody(size_t most, std::string& body) override;
    void send(const Answer& answer, const HeaderList& headers) override;
    void sendPieces(int status, const std::string& type, uint64_t size, const HeaderList& headers,
                    const std::function<size_t(uint64_t, char*, size_t)>& piece) override;
    bool startStream(const std::string& type, const HeaderList& headers) override;
    bool write(const std::string& text) override;
    void endStream() override;
    bool clientGone() override;

    bool answered() const { return answered_; }
    // Whether the connection may take the next request: the client asked to keep it, its body
    // was read whole, and nothing failed.
    bool keptAlive() const;
    // Ends the connection after the answer (lingering when the client may still be sending).
    void close();

private:
    template <typename Message>
    void prepare(Message& message, int status, const std::string& type,
                 const HeaderList& headers) const;

    Connection& connection_;
    http::request_parser<http::empty_body>& parser_;
    const HeaderList& defaults_;
    RequestHead head_;
    bool headOnly_; // a HEAD request: the answer's headers alone
    bool bodyRead_; // the request's body was read whole (or it has none)
    bool keep_;     // the client asked to keep the connection
    bool broken_ = false;
    bool answered_ = false;
    bool streamed_ = false;
    std::unique_ptr<http::response<http::empty_body>> streamHead_;
};

template <typename Start>
error_code Connection::await(std::chrono::steady_clock::duration limit, Start start) {
    size_t moved = 0;
    return await(limit, start, moved);
}

template <typename Start>
error_code Connection::await(std::chrono::steady_clock::duration limit, Start start,
                             size_t& moved) {
    if (aborted_) {
        return asio::error::operation_aborted;
    }
    bool done = false;
    error_code result;
    stream_.expires_after(limit);
    start([&done, &result, &moved](const error_code& ec, size_t n) {
        done = true;
        result = ec;
        moved = n;
    });
    runUntil(done);
    return result;
}

} // namespace tarn_host

#endif
