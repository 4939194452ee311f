/*
 * Serves one HTTP connection with Beast over asio in plain sequential calls: each read or write is
 * started asynchronously and waited for, with a time limit, through Connection::await on the
 * connection's own io_context. An Exchange is built from a parser that has read a request's head;
 * readBody then reads the body with a size limit, and send, sendPieces or startStream followed by
 * write and endStream answers it. While a stream is open, a one-byte read stays outstanding so
 * that gone() notices a client that closed. keptAlive decides from what happened whether another
 * request may follow, and close drains what the client still sends when its body was left unread.
 */
#include "serve/http_connection.h"

#include <algorithm>
#include <vector>

namespace tarn_host {

namespace {

// A body of up to a scenario's 1 MiB, read whole; one write of an answer or of a stream's chunk.
constexpr std::chrono::seconds BODY_TIME(30);
// Each write has its own limit, so a long stream is bounded per chunk, not as a whole.
constexpr std::chrono::seconds WRITE_TIME(10);
// Reading and dropping what a client still sends before its connection is closed: at most this
// long and this much.
constexpr std::chrono::seconds LINGER_TIME(1);
constexpr size_t LINGER_BYTES = 4 * 1024 * 1024;
// A piece of an answer read from its source at a time.
constexpr size_t PIECE = 64 * 1024;

// The path is decoded up to the '?' and the query is kept raw: "/api/press?x=1" gives the path
// "/api/press" and the query "x=1"; with no '?', substr(0, npos) takes the whole target.
RequestHead headOf(const http::request<http::empty_body>& request) {
    RequestHead head;
    head.method = std::string(request.method_string());
    const std::string target(request.target());
    const size_t question = target.find('?');
    head.path = decodeUrl(std::string_view(target).substr(0, question), false);
    head.query = question == std::string::npos ? "" : target.substr(question + 1);
    for (const auto& field : request) {
        head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return head;
}

// Whether the request could not be read because of what the client sent (rather than because
// it went away or took too long).
bool malformed(const error_code& ec) {
    // Any error of Beast's HTTP category counts as malformed, except the three that mean the
    // stream ended early or needed more data.
    return ec.category() == make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_more;
}

// set replaces a field of the same name, so headers added later override earlier ones.
void addHeaders(http::fields& fields, const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        fields.set(name, value);
    }
}

} // namespace

Connection::Connection(std::shared_ptr<asio::io_context> context, tcp::socket socket)
    : context_(std::move(context)), stream_(std::move(socket)) {}

// done is a reference that a handler sets; run_one returns 0 once the context has stopped, and
// restart makes it runnable again.
void Connection::runUntil(const bool& done) {
    context_->restart();
    while (!done) {
        // An operation is outstanding, so there is always work until its handler has run.
        if (context_->run_one() == 0) {
            context_->restart();
        }
    }
}

void Connection::abort() {
    aborted_ = true;
    // Posted so that the shutdown and cancel run inside whichever loop is driving the context;
    // aborted_ makes gone() true at once.
    asio::post(*context_, [this] {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.cancel();
    });
}

void Connection::watchClient() {
    if (watching_ || gone_) {
        return;
    }
    watching_ = true;
    // On the socket itself: the stream's time limits are for the writes.
    stream_.socket().async_read_some(asio::buffer(&watched_, 1), [this](const error_code&, size_t) {
        watching_ = false;
        gone_ = true;
    });
}

bool Connection::gone() {
    context_->restart();
    // poll runs only the handlers that are ready, without blocking, so a finished watch is seen
    // without waiting.
    context_->poll();
    return gone_ || aborted_;
}

void Connection::endWatch() {
    if (!watching_) {
        return;
    }
    error_code ignored;
    stream_.socket().cancel(ignored);
    // The handler sets watching_ to false, so the loop ends once the cancelled read's handler has
    // run or the context has no work left.
    const bool& stillWatching = watching_;
    context_->restart();
    while (stillWatching && context_->run_one() > 0) {
    }
}

void Connection::refuseUnread(const error_code& ec, const HeaderList& defaults) {
    Answer answer;
    // Only a header over the limit (413) or a malformed request (400) is answered; a client that
    // went away or was too slow gets nothing.
    if (ec == http::error::header_limit) {
        answer =
            Answer::refusal(413, "the request's header is larger than tarn-host serve takes (" +
                                     std::to_string(HttpServer::HEADER_LIMIT) + " bytes at most)");
    } else if (malformed(ec)) {
        answer = Answer::refusal(400, "the request is malformed (" + ec.message() + ")");
    } else {
        return;
    }
    // 11 is HTTP/1.1; keep_alive(false) tells the client that the connection closes after this
    // answer.
    http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
    response.set(http::field::content_type, answer.type);
    addHeaders(response, defaults);
    response.keep_alive(false);
    response.body() = answer.body;
    response.prepare_payload();
    // await returns the error code, so linger runs only when the refusal was written.
    if (!await(WRITE_TIME,
               [this, &response](auto&& done) { http::async_write(stream_, response, done); })) {
        linger();
    }
}

void Connection::linger() {
    error_code ec;
    // The send side is shut first so the client sees the answer end. Each read waits only for the
    // time left: after 0.4 s, the next one gets 0.6 s. The loop ends on any error, including end
    // of stream.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    const auto until = std::chrono::steady_clock::now() + LINGER_TIME;
    std::vector<char> dropped(PIECE);
    size_t total = 0;
    while (!ec && total < LINGER_BYTES && std::chrono::steady_clock::now() < until) {
        size_t got = 0;
        ec = await(
            until - std::chrono::steady_clock::now(),
            [this, &dropped](auto&& done) { stream_.async_read_some(asio::buffer(dropped), done); },
            got);
        total += got;
    }
}

Exchange::Exchange(Connection& connection, http::request_parser<http::empty_body>& parser,
                   const HeaderList& defaults)
    : connection_(connection), parser_(parser), defaults_(defaults), head_(headOf(parser.get())),
      headOnly_(parser.get().method() == http::verb::head), bodyRead_(parser.is_done()),
      keep_(parser.get().keep_alive()) {}

HttpExchange::Body Exchange::readBody(size_t most, std::string& body) {
    body.clear();
    if (bodyRead_) {
        return Body::Read;
    }
    // A declared length over the limit is refused before 100 Continue is sent, so the client is
    // not invited to send it: Content-Length 20000 against 16384 returns TooLarge unread.
    if (parser_.content_length() && *parser_.content_length() > most) {
        return Body::TooLarge;
    }
    const std::string expect = head_.header("Expect");
    if (beast::iequals(expect, "100-continue")) {
        static const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
        connection_.await(WRITE_TIME, [this](auto&& done) {
            asio::async_write(connection_.stream(), asio::buffer(CONTINUE, sizeof CONTINUE - 1),
                              done);
        });
    }
    // The body is read by a new parser taken over from the head parser; body_limit also stops a
    // chunked body that declares no length.
    http::request_parser<http::string_body> reader(std::move(parser_));
    reader.body_limit(most);
    const error_code ec = connection_.await(BODY_TIME, [this, &reader](auto&& done) {
        http::async_read(connection_.stream(), connection_.buffer(), reader, done);
    });
    // Returning TooLarge leaves bodyRead_ false, so the answer closes the connection and close
    // drains the body.
    if (ec == http::error::body_limit) {
        return Body::TooLarge;
    }
    if (ec) {
        broken_ = true;
        return Body::Broken;
    }
    bodyRead_ = true;
    body = std::move(reader.get().body());
    return Body::Read;
}

bool Exchange::keptAlive() const {
    // A stream's connection ends with the stream, and a body left unread would otherwise be taken
    // as the next request.
    return keep_ && bodyRead_ && !broken_ && !streamed_;
}

template <typename Message>
void Exchange::prepare(Message& message, int status, const std::string& type,
                       const HeaderList& headers) const {
    message.version(11);
    message.result(static_cast<unsigned>(status));
    if (!type.empty()) {
        message.set(http::field::content_type, type);
    }
    addHeaders(message, defaults_);
    addHeaders(message, headers);
    // Headers set by the caller come after the defaults, so they override them.
    message.keep_alive(keptAlive());
}

void Exchange::send(const Answer& answer, const HeaderList& headers) {
    answered_ = true;
    error_code ec;
    // A HEAD request gets only the header, with the length the body would have had.
    if (headOnly_) {
        http::response<http::empty_body> response;
        prepare(response, answer.status, answer.type, headers);
        response.content_length(answer.body.size());
        http::response_serializer<http::empty_body> serializer{response};
        ec = connection_.await(WRITE_TIME, [this, &serializer](auto&& done) {
            http::async_write_header(connection_.stream(), serializer, done);
        });
    } else {
        http::response<http::string_body> response;
        prepare(response, answer.status, answer.type, headers);
        response.body() = answer.body;
        response.prepare_payload();
        ec = connection_.await(WRITE_TIME, [this, &response](auto&& done) {
            http::async_write(connection_.stream(), response, done);
        });
    }
    broken_ = broken_ || static_cast<bool>(ec);
}

void Exchange::sendPieces(int status, const std::string& type, uint64_t size,
                          const HeaderList& headers,
                          const std::function<size_t(uint64_t, char*, size_t)>& piece) {
    answered_ = true;
    http::response<http::empty_body> response;
    prepare(response, status, type, headers);
    response.content_length(size);
    http::response_serializer<http::empty_body> serializer{response};
    error_code ec = connection_.await(WRITE_TIME, [this, &serializer](auto&& done) {
        http::async_write_header(connection_.stream(), serializer, done);
    });
    std::vector<char> data(headOnly_ ? 0 : PIECE);
    // piece fills at most the size it is given from offset on and returns how much it wrote; a
    // size of 150000 asks for 65536, 65536 and 18928 when every piece is full, and a shorter piece
    // just moves the next offset less.
    for (uint64_t offset = 0; !ec && !headOnly_ && offset < size;) {
        const size_t got = piece(offset, data.data(),
                                 static_cast<size_t>(std::min<uint64_t>(size - offset, PIECE)));
        if (got == 0) {
            ec = asio::error::fault; // the answer cannot be whole: the client sees it cut short
            break;
        }
        ec = connection_.await(WRITE_TIME, [this, &data, got](auto&& done) {
            asio::async_write(connection_.stream(), asio::buffer(data.data(), got), done);
        });
        offset += got;
    }
    broken_ = broken_ || static_cast<bool>(ec);
}

bool Exchange::startStream(const std::string& type, const HeaderList& headers) {
    answered_ = true;
    streamed_ = true;
    streamHead_ = std::make_unique<http::response<http::empty_body>>();
    prepare(*streamHead_, 200, type, headers);
    // A HEAD request gets a zero length and no stream, so false is returned and write refuses
    // every chunk.
    if (headOnly_) {
        streamHead_->content_length(0);
    } else {
        streamHead_->chunked(true);
    }
    http::response_serializer<http::empty_body> serializer{*streamHead_};
    const error_code ec = connection_.await(WRITE_TIME, [this, &serializer](auto&& done) {
        http::async_write_header(connection_.stream(), serializer, done);
    });
    broken_ = broken_ || static_cast<bool>(ec);
    if (broken_ || headOnly_) {
        return false;
    }
    // While the stream is open, a read stays outstanding so that clientGone notices a closed
    // connection.
    connection_.watchClient();
    return true;
}

bool Exchange::write(const std::string& text) {
    if (broken_ || !streamed_ || headOnly_) {
        return false;
    }
    if (text.empty()) {
        return true; // an empty chunk would end the stream
    }
    const auto chunk = http::make_chunk(asio::buffer(text));
    const error_code ec = connection_.await(WRITE_TIME, [this, &chunk](auto&& done) {
        asio::async_write(connection_.stream(), chunk, done);
    });
    broken_ = static_cast<bool>(ec);
    return !broken_;
}

void Exchange::endStream() {
    if (broken_ || !streamed_ || headOnly_) {
        return;
    }
    const auto last = http::make_chunk_last();
    const error_code ec = connection_.await(WRITE_TIME, [this, &last](auto&& done) {
        asio::async_write(connection_.stream(), last, done);
    });
    broken_ = static_cast<bool>(ec);
}

bool Exchange::clientGone() {
    // A failed write also counts as the client being gone.
    return broken_ || connection_.gone();
}

void Exchange::close() {
    connection_.endWatch();
    // Draining happens only when a body was left unread on a connection that still works.
    if (!bodyRead_ && !broken_) {
        connection_.linger();
    }
}

} // namespace tarn_host
