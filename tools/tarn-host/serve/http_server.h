// HttpServer: the HTTP/1.1 server of tarn-host serve, on Boost.Beast over Boost.Asio, the same
// code on Linux and, built with mingw-w64, on Windows. It is the one part of serve that knows
// the library: the routes (http_front.h) see a request as an HttpExchange.
//
// Threads: one accepts connections; a fixed pool of threads (as many as asked) serves them, one
// connection at a time each, in the order they came; the handler runs there and may block (it
// waits for the host's thread, an event stream waits for events). Each connection has its own
// I/O context, driven by its thread alone, so that each read and write has a time limit and
// stop can end it from outside.
//
// Limits: a request's line and header lines together at most HEADER_LIMIT bytes (else 413); a
// body only as far as the handler asks to read it; every refusal the server makes itself is
// one line of plain text (400 malformed, 413 too large). A connection whose body was not read
// whole is closed after the answer, once what the client still sends has been read and dropped
// for a moment, so that the client reads the answer rather than a reset. An idle connection is
// kept KEEP_ALIVE for its next request. Every answer carries the server's default headers.
#ifndef TARN_HOST_SERVE_HTTP_SERVER_H
#define TARN_HOST_SERVE_HTTP_SERVER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "serve/answer.h"
#include "serve/request_guard.h"

namespace tarn_host {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request and its answer, on the thread that serves its connection. Exactly one of send,
// sendPieces and startStream is called; an exchange left unanswered is answered 500.
class HttpExchange {
public:
    virtual ~HttpExchange() = default;

    virtual const RequestHead& request() const = 0;

    enum class Body { Read, TooLarge, Broken };
    // Reads the request's body into body, at most most bytes, whether it is sent with a length
    // or in chunks: TooLarge when it is longer (read no further), Broken when it cannot be read
    // (malformed, cut short, too slow).
    virtual Body readBody(size_t most, std::string& body) = 0;

    // The answer, with the headers given besides the server's own.
    virtual void send(const Answer& answer, const HeaderList& headers = {}) = 0;
    // An answer of size bytes, read by piece(offset, data, most) a piece at a time (it gives the
    // bytes it read, 0 when it cannot); the connection is closed when a piece fails.
    virtual void sendPieces(int status, const std::string& type, uint64_t size,
                            const HeaderList& headers,
                            const std::function<size_t(uint64_t, char*, size_t)>& piece) = 0;
    // An answer streamed in chunks of any size: startStream sends the status line and headers,
    // each write a chunk (false once the client is gone or does not read in time), endStream
    // the end. False from startStream when no stream follows (the client is gone, or asked with
    // HEAD).
    virtual bool startStream(const std::string& type, const HeaderList& headers) = 0;
    virtual bool write(const std::string& text) = 0;
    virtual void endStream() = 0;
    // Whether the client has closed its side of the connection or sent more (a stream's client
    // sends nothing): asked without waiting.
    virtual bool clientGone() = 0;
};

class HttpServer {
public:
    // The request line and header lines of a request, together, at most.
    static constexpr uint32_t HEADER_LIMIT = 64 * 1024;

    using Handler = std::function<void(HttpExchange&)>;
    // handler is called for every request that is read whole up to its body; threads serve the
    // connections (the most served at once).
    HttpServer(Handler handler, HeaderList defaultHeaders, size_t threads);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on address (an IP address, or a name this machine resolves) and port (0: any free
    // one); the port bound, or 0 with why set to one line ("the port is in use").
    int bind(const std::string& address, int port, std::string& why);
    // Serves on threads of its own; onEnd is called if accepting fails before stop.
    void start(std::function<void()> onEnd);
    // Stops accepting, ends every connection (a handler still running finishes with its
    // reads and writes refused) and waits for the threads. Idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarn_host

#endif
