#include "serve/http_server.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "serve/http_connection.h"

namespace tarn_host {

namespace {

// How long a new connection may take to send its first request's header, and how long a kept
// connection waits for the next one.
constexpr std::chrono::seconds FIRST_REQUEST(10);
constexpr std::chrono::seconds KEEP_ALIVE(2);
// Connections accepted and waiting for a thread, at most; more are closed at once.
constexpr size_t MOST_WAITING = 256;
// After the system refused to accept (no descriptors, no memory), accepting is tried again after
// this long.
constexpr std::chrono::milliseconds ACCEPT_RETRY(100);

// An accept that failed for a reason that passes.
bool passing(const error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::would_block ||
           ec == asio::error::try_again || ec == asio::error::interrupted;
}

// What a port that cannot be had is told as.
std::string bindReason(const error_code& ec) {
    if (ec == asio::error::address_in_use) {
        return "the port is in use";
    }
    if (ec == asio::error::access_denied) {
#ifdef _WIN32
        return "not allowed (the port is reserved, or held by another program)";
#else
        return "not allowed (a port below 1024 needs privileges)";
#endif
    }
    if (ec == boost::system::errc::address_not_available) {
        return "no such address on this machine";
    }
    return ec.message();
}

#ifdef _WIN32
// On Windows a second socket may take a port in use unless the first holds it exclusively.
using ExclusiveAddress = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

// Keeps a socket from the processes the module starts (Asio makes sockets that they would
// inherit). A child holding the listening socket or a connection would keep it open after the
// server closed it, and on Windows its pending accept or read with it: the server could not end.
template <typename Socket> void keepFromChildren(Socket& socket) {
#ifdef _WIN32
    const SOCKET handle = socket.native_handle();
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
#else
    fcntl(socket.native_handle(), F_SETFD, fcntl(socket.native_handle(), F_GETFD) | FD_CLOEXEC);
#endif
}

} // namespace

struct HttpServer::Impl {
    Handler handler;
    HeaderList defaults;
    size_t threads;

    asio::io_context acceptContext{1};
    tcp::acceptor acceptor{acceptContext};
    asio::steady_timer retry{acceptContext};
    std::thread acceptThread;
    std::vector<std::thread> workers;
    std::function<void()> onEnd;

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::unique_ptr<Connection>> waiting;
    std::set<Connection*> live;
    bool stopping = false;

    bool listenOn(const tcp::endpoint& endpoint, error_code& failure);
    void accept();
    void enqueue(const std::shared_ptr<asio::io_context>& context, tcp::socket socket);
    void work();
    void serve(Connection& connection);
};

bool HttpServer::Impl::listenOn(const tcp::endpoint& endpoint, error_code& failure) {
    error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        keepFromChildren(acceptor);
#ifdef _WIN32
        error_code ignored;
        acceptor.set_option(ExclusiveAddress(true), ignored);
#else
        // A port that a previous server left in TIME_WAIT may be taken again at once.
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
        failure = ec;
        return false;
    }
    return true;
}

// Accepts the next connection into an I/O context of its own, which its thread then drives.
void HttpServer::Impl::accept() {
    auto context = std::make_shared<asio::io_context>(1);
    acceptor.async_accept(*context, [this, context](const error_code& ec, tcp::socket socket) {
        if (!acceptor.is_open() || ec == asio::error::operation_aborted) {
            return; // stopping
        }
        if (!ec) {
            keepFromChildren(socket);
            enqueue(context, std::move(socket));
            accept();
        } else if (passing(ec)) {
            retry.expires_after(ACCEPT_RETRY);
            retry.async_wait([this](const error_code& waited) {
                if (!waited && acceptor.is_open()) {
                    accept();
                }
            });
        } else {
            // The listening socket is broken: accepting ends, and with it the server.
            error_code ignored;
            acceptor.close(ignored);
        }
    });
}

void HttpServer::Impl::enqueue(const std::shared_ptr<asio::io_context>& context,
                               tcp::socket socket) {
    error_code ignored;
    // An event's message goes out at once, not after the client's acknowledgement of the last.
    socket.set_option(tcp::no_delay(true), ignored);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping || waiting.size() >= MOST_WAITING) {
            return; // the socket closes with it
        }
        waiting.push_back(std::make_unique<Connection>(context, std::move(socket)));
    }
    arrived.notify_one();
}

void HttpServer::Impl::work() {
    for (;;) {
        std::unique_ptr<Connection> connection;
        {
            std::unique_lock<std::mutex> lock(mutex);
            arrived.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping) {
                return;
            }
            connection = std::move(waiting.front());
            waiting.pop_front();
            live.insert(connection.get());
        }
        try {
            serve(*connection);
        } catch (const std::exception&) {
            // The connection ends; the server goes on.
        }
        std::lock_guard<std::mutex> lock(mutex);
        live.erase(connection.get());
    }
}

// The requests of one connection, one after the other, until it is not kept.
void HttpServer::Impl::serve(Connection& connection) {
    bool first = true;
    for (;;) {
        http::request_parser<http::empty_body> parser;
        parser.header_limit(HEADER_LIMIT);
        // The guard judges a Content-Length against the limit of the request's kind, and the
        // body is read only as far as that limit.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        const error_code ec = connection.await(
            first ? FIRST_REQUEST : KEEP_ALIVE, [&connection, &parser](auto&& done) {
                http::async_read_header(connection.stream(), connection.buffer(), parser, done);
            });
        first = false;
        if (ec) {
            connection.refuseUnread(ec, defaults);
            return;
        }
        Exchange exchange(connection, parser, defaults);
        handler(exchange);
        if (!exchange.answered()) {
            exchange.send(Answer::refusal(500, "tarn-host serve gave no answer"), {});
        }
        if (!exchange.keptAlive()) {
            exchange.close();
            return;
        }
    }
}

HttpServer::HttpServer(Handler handler, HeaderList defaultHeaders, size_t threads)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->defaults = std::move(defaultHeaders);
    impl_->threads = threads;
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::bind(const std::string& address, int port, std::string& why) {
    error_code ec;
    std::vector<tcp::endpoint> endpoints;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (!ec) {
        endpoints.emplace_back(ip, static_cast<unsigned short>(port));
    } else {
        // A name ("localhost"): each of its addresses in turn.
        tcp::resolver resolver(impl_->acceptContext);
        const auto results =
            resolver.resolve(address, std::to_string(port),
                             tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        for (const auto& result : results) {
            endpoints.push_back(result.endpoint());
        }
    }
    error_code failure = make_error_code(boost::system::errc::address_not_available);
    for (const tcp::endpoint& endpoint : endpoints) {
        if (impl_->listenOn(endpoint, failure)) {
            return impl_->acceptor.local_endpoint(ec).port();
        }
    }
    why = bindReason(failure);
    return 0;
}

void HttpServer::start(std::function<void()> onEnd) {
    Impl& impl = *impl_;
    impl.onEnd = std::move(onEnd);
    for (size_t i = 0; i < impl.threads; ++i) {
        impl.workers.emplace_back([&impl] { impl.work(); });
    }
    impl.accept();
    impl.acceptThread = std::thread([&impl] {
        try {
            impl.acceptContext.run();
        } catch (const std::exception&) {
            // Accepting failed: the server ends, as below.
        }
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(impl.mutex);
            stopped = impl.stopping;
        }
        if (!stopped && impl.onEnd) {
            impl.onEnd();
        }
    });
}

void HttpServer::stop() {
    Impl& impl = *impl_;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.stopping = true;
        for (Connection* connection : impl.live) {
            connection->abort();
        }
        impl.waiting.clear();
    }
    impl.arrived.notify_all();
    asio::post(impl.acceptContext, [&impl] {
        // Cancelled first: on Windows a close alone leaves the pending accept waiting while
        // another process still holds the socket.
        error_code ignored;
        impl.acceptor.cancel(ignored);
        impl.acceptor.close(ignored);
        impl.retry.cancel();
    });
    if (impl.acceptThread.joinable()) {
        impl.acceptThread.join();
    }
    for (std::thread& worker : impl.workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    impl.workers.clear();
    error_code ignored;
    impl.acceptor.close(ignored);
}

} // namespace tarn_host
