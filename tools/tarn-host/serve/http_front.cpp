/*
 * Serves the host over HTTP with cpp-httplib: a pre-routing guard refuses requests by method,
 * Host, Origin, content type and declared length; then GET routes answer state, downloads, the
 * event stream and page assets, and POST routes read a bounded body and hand it to an action or a
 * recording operation. Work that touches the session runs through onHostThread on the job queue's
 * thread, with a time limit, and comes back as an Answer that send copies into the library's
 * response. Event streams pull batches from the live feed, and each open stream is counted in
 * streams_, which drain watches. bind must succeed before start, because guard reads the address
 * it records; stop, which the destructor also calls, ends the server thread.
 */
#include "serve/http_front.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/text_util.h"
#include "serve/action.h"
#include "serve/page_answers.h"
#include "serve/page_assets.h"
#include "session/host_svg.h"

namespace tarn_host {

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Threads of the server: every open page holds one for its event stream.
constexpr size_t THREADS = HttpFront::MAX_STREAMS + 8;
// The transcript goes out in pieces of this size, read from its file one at a time.
constexpr size_t TRANSCRIPT_PIECE = 64 * 1024;
// How long a request waits for the host's thread before it is answered "busy".
constexpr std::chrono::seconds PATIENCE(30);
// Events in one message of an event stream, at most.
constexpr size_t EVENTS_PER_MESSAGE = 2000;
// An event stream sends one message a frame at most: what comes meanwhile waits and goes out
// together. A browser handles each message as a task of its own; thousands of small messages a
// second (a storm of reports) would keep a page busy with them alone. A lone event (a click's)
// goes out at once.
constexpr std::chrono::milliseconds STREAM_PACE(16);
// Once an event is there, the stream waits this long for the rest of its action's events (an
// action's traffic comes within a millisecond or so), to send them in one message.
constexpr std::chrono::milliseconds STREAM_GATHER(2);
// How long an event stream waits for events before it looks whether its page is still there.
constexpr std::chrono::milliseconds STREAM_WAIT(250);
// A comment goes to an idle event stream this often, so that a page that went away is noticed.
constexpr std::chrono::seconds STREAM_IDLE(10);

// Only the status, the body and its content type are set here; routes add headers such as
// Content-Disposition after calling it.
void send(Response& response, const Answer& answer) {
    response.status = answer.status;
    response.set_content(answer.body, answer.type.c_str());
}

// Callers reach this when a body was read only in part, so the refusal also closes the connection.
HandlerResponse refuse(Response& response, int status, const std::string& reason) {
    send(response, Answer::refusal(status, reason));
    // An unread body must not be taken for the next request on the connection.
    response.set_header("Connection", "close");
    return HandlerResponse::Handled;
}

// A decimal event number; nullopt for anything else.
std::optional<uint64_t> eventNumber(const std::string& text) {
    // Nineteen digits at most keep the value below 10^19, under the uint64_t maximum of about 1.8
    // * 10^19, so the loop cannot overflow. Signs, spaces and empty text are refused; leading
    // zeros pass ("007" gives 7).
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// The reason for a status that the library set itself, without a body.
std::string libraryReason(const Request& request, int status) {
    // Used by the error handler for statuses the library produced with no body. The 413 text names
    // MAX_SCENARIO_BODY because the constructor gives that value to set_payload_max_length.
    switch (status) {
    case 400:
        return "the request is malformed";
    case 404:
        return "no such page: " + quoteText(request.path);
    case 413:
        return "the request is larger than tarn-host serve takes (" +
               std::to_string(MAX_SCENARIO_BODY) + " bytes at most)";
    case 414:
        return "the request's path is too long";
    default:
        return "HTTP status " + std::to_string(status);
    }
}

// These POST paths under /api/ are not actions: guard and the POST route test them before looking
// up an action name.
constexpr const char* RECORDING_POSTS[] = {"/api/recording/new", "/api/recording/comment",
                                           "/api/recording/pin", "/api/replay"};
// How long a replay's run may take.
constexpr std::chrono::seconds REPLAY_LIMIT(60);

bool isJson(const std::string& contentType) {
    // find returns npos when there is no ';', and substr then keeps the whole text.
    // "application/json; charset=utf-8" passes, while "Application/JSON" and "application/json ;x"
    // do not, since the comparison is exact.
    const std::string type = contentType.substr(0, contentType.find(';'));
    return type == "application/json";
}

// Reads a request's body up to most bytes; false when it is longer.
bool readBody(const httplib::ContentReader& reader, size_t most, std::string& body) {
    // Returning false from the callback stops the reader. With most = 10 and chunks of 6 and 5
    // bytes, the second chunk would make 11, so reading stops with the first 6 bytes kept and
    // false is returned.
    bool tooLarge = false;
    reader([&](const char* data, size_t length) {
        tooLarge = body.size() + length > most;
        if (!tooLarge) {
            body.append(data, length);
        }
        return !tooLarge;
    });
    return !tooLarge;
}

// The refusal of a body with a field that is not one of fields; nullopt when it has none.
std::optional<Answer> unknownField(const nlohmann::json& body,
                                   std::initializer_list<const char*> fields) {
    // Each key of the object is checked against the allowed names; with an empty list, any field
    // at all is refused. The first unknown name found is the one reported.
    for (const auto& [name, value] : body.items()) {
        if (std::find_if(fields.begin(), fields.end(), [&name = name](const char* field) {
                return name == field;
            }) == fields.end()) {
            return Answer::refusal(400, "unknown field " + quoteText(name));
        }
    }
    return std::nullopt;
}

} // namespace

HttpFront::HttpFront(JobQueue& jobs, PageFeed& pages, HostSession& session)
    : jobs_(jobs), pages_(pages), feed_(pages.live()), session_(session) {
    // The library owns the pool made here; THREADS leaves room for MAX_STREAMS long-held event
    // streams plus eight more for other requests.
    server_.new_task_queue = [] { return new httplib::ThreadPool(THREADS); };
    // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, with which a second server
    // would share a port in use instead of being told that it is.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Bodies with a Content-Length above this limit are refused by the library; the error handler
    // then gives them the 413 text from libraryReason.
    server_.set_payload_max_length(MAX_SCENARIO_BODY);
    server_.set_keep_alive_timeout(2);
    // These headers go on every response, refusals and assets alike.
    server_.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    });
    route();
}

HttpFront::~HttpFront() {
    stop();
}

bool HttpFront::bind(const std::string& address, int port, std::string& why) {
    // errno is cleared so that a failure which leaves it untouched reads as 0, which the switch
    // below reports as no such address.
    errno = 0;
    // Port 0 lets the library pick a free port and return it, or a negative value on failure; for
    // any other port, bound keeps the requested number unless bind_to_port fails.
    int bound = port == 0 ? server_.bind_to_any_port(address) : port;
    if (port != 0 && !server_.bind_to_port(address, port)) {
        bound = -1;
    }
    if (bound < 0) {
        // The library says only that it failed; errno is what its last call left.
        switch (errno) {
        case EADDRINUSE:
            why = "the port is in use";
            break;
        case EACCES:
            why = "not allowed (a port below 1024 needs privileges)";
            break;
        case 0:
        case EADDRNOTAVAIL:
            why = "no such address on this machine";
            break;
        default:
            why = std::strerror(errno);
        }
        return false;
    }
    // guard dereferences address_ on each request, so this must be set before start.
    address_.emplace(address, bound);
    return true;
}

void HttpFront::start(std::function<void()> onEnd) {
    thread_ = std::thread([this, onEnd = std::move(onEnd)] {
        // listen_after_bind blocks this thread until the server stops or fails.
        server_.listen_after_bind();
        // ended_ is set before stopping_ is read; a return that stop did not ask for counts as a
        // failure, and onEnd is called on this server thread.
        ended_ = true;
        if (!stopping_) {
            failed_ = true;
            onEnd();
        }
    });
}

void HttpFront::drain(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Polls every 10 ms until no event stream is open or the patience has passed, but does not end
    // the streams itself. With a patience of 100 ms it looks about ten times.
    while (*streams_ > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HttpFront::stop() {
    // Nothing to do when start was never called or a previous stop already joined the thread.
    if (!thread_.joinable()) {
        return;
    }
    // Set first, so that the server thread does not take its own end for a failure and call onEnd.
    stopping_ = true;
    // stop does nothing before the server runs: wait for it to run (or to have ended).
    while (!server_.is_running() && !ended_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server_.stop();
    thread_.join();
}

Answer HttpFront::onHostThread(const std::function<Answer()>& work) {
    Answer answer;
    // Exceptions from work are caught inside the job and become a 500 answer. When the job does
    // not run within PATIENCE, answer keeps its default value and is not used.
    const bool ran = jobs_.call(
        [&] {
            try {
                answer = work();
            } catch (const std::exception& e) {
                answer = Answer::refusal(500, std::string("the host failed: ") + e.what());
            }
        },
        PATIENCE);
    if (!ran) {
        // The refusal tells apart a queue that has stopped from one that is still busy.
        return Answer::refusal(503, jobs_.stopped()
                                        ? "tarn-host serve is stopping; nothing was done"
                                        : "the host is still busy with earlier actions; nothing "
                                          "was done (try again)");
    }
    return answer;
}

Answer answerOf(const Outcome& outcome) {
    // Done becomes the outcome's JSON; Failed, and any kind the switch does not name, fall through
    // to 500.
    switch (outcome.kind) {
    case Outcome::Kind::Done:
        return Answer::json(outcomeJson(outcome));
    case Outcome::Kind::Invalid:
        return Answer::refusal(400, outcome.reason);
    case Outcome::Kind::Missing:
        return Answer::refusal(404, outcome.reason);
    case Outcome::Kind::Conflict:
        return Answer::refusal(409, outcome.reason);
    case Outcome::Kind::Failed:
        break;
    }
    return Answer::refusal(500, outcome.reason);
}

bool isRecordingPost(const std::string& path) {
    for (const char* known : RECORDING_POSTS) {
        if (path == known) {
            return true;
        }
    }
    return false;
}

std::optional<Answer> requestRefusal(const Request& request, const ServedAddress& address) {
    // The checks run in this order, and the first that fails decides: method (405), exactly one
    // Host (403), Host allowed, Origin, then for POST the content type and declared length.
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        return Answer::refusal(405, quoteText(request.method) + " requests are not taken here");
    }
    if (request.get_header_value_count("Host") != 1) {
        return Answer::refusal(403, "refused: the request must name this server in one Host "
                                    "header (" +
                                        address.hostPort() + ")");
    }
    const std::string host = request.get_header_value("Host");
    if (!address.hostAllowed(host)) {
        return Answer::refusal(403, "refused: the request's Host " + quoteText(host) +
                                        " does not name this server (" + address.hostPort() + ")");
    }
    const size_t origins = request.get_header_value_count("Origin");
    const std::string origin = request.get_header_value("Origin");
    // A request with no Origin passes; two or more are refused, even when each would be allowed.
    if (origins > 1 || (origins == 1 && !address.originAllowed(origin))) {
        return Answer::refusal(403, "refused: the request comes from another site's page "
                                    "(Origin " +
                                        quoteText(origin) + ")");
    }
    if (request.method == "POST" && isRecordingPost(request.path)) {
        if (!isJson(request.get_header_value("Content-Type"))) {
            return Answer::refusal(415, "a request's body must be JSON (Content-Type: "
                                        "application/json)");
        }
        // A Content-Length that is missing or not decimal gives nullopt and skips this check; the
        // body's size is still enforced while it is read.
        const std::optional<uint64_t> length =
            eventNumber(request.get_header_value("Content-Length"));
        if (length && *length > MAX_BODY) {
            return Answer::refusal(413, "the body of " + request.path + " is " +
                                            std::to_string(*length) + " bytes; at most " +
                                            std::to_string(MAX_BODY) + " are taken");
        }
    } else if (request.method == "POST") {
        const std::string prefix = "/api/";
        std::optional<ActionKind> kind;
        // True only for paths that start with "/api/"; the action name is the rest, so "/api/foo"
        // looks up "foo". Any other POST path gets 404.
        if (request.path.compare(0, prefix.size(), prefix) == 0) {
            kind = actionKindNamed(std::string_view(request.path).substr(prefix.size()));
        }
        if (!kind) {
            return Answer::refusal(404, "no such action: " + quoteText(request.path));
        }
        if (!isJson(request.get_header_value("Content-Type"))) {
            return Answer::refusal(415, "an action's body must be JSON (Content-Type: "
                                        "application/json)");
        }
        const std::optional<uint64_t> length =
            eventNumber(request.get_header_value("Content-Length"));
        if (length && *length > maxBodyOf(*kind)) {
            return Answer::refusal(413, "the body of " + std::string(actionName(*kind)) + " is " +
                                            std::to_string(*length) + " bytes; at most " +
                                            std::to_string(maxBodyOf(*kind)) + " are taken");
        }
    }
    return std::nullopt;
}

HandlerResponse HttpFront::guard(const Request& request, Response& response) const {
    const std::optional<Answer> refusal = requestRefusal(request, *address_);
    if (!refusal) {
        // Unhandled lets the request go on to routing.
        return HandlerResponse::Unhandled;
    }
    send(response, *refusal);
    // An unread body must not be taken for the next request on the connection.
    response.set_header("Connection", "close");
    return HandlerResponse::Handled;
}

void HttpFront::route() {
    server_.set_pre_routing_handler(
        [this](const Request& request, Response& response) { return guard(request, response); });
    server_.set_error_handler(httplib::Server::HandlerWithResponse([](const Request& request,
                                                                      Response& response) {
        // A body means a route already answered, for example through send; only statuses the
        // library set on its own get a refusal text here.
        if (!response.body.empty()) {
            return HandlerResponse::Unhandled;
        }
        send(response, Answer::refusal(response.status, libraryReason(request, response.status)));
        return HandlerResponse::Handled;
    }));

    server_.Get("/api/state", [this](const Request&, Response& response) {
        // The snapshot is taken on the host's thread; a busy or stopped queue gives a 503 instead.
        send(response, onHostThread([this] { return Answer::json(pages_.snapshot()); }));
    });
    server_.Get("/api/transcript",
                [this](const Request&, Response& response) { transcript(response); });
    server_.Get("/api/panel.svg", [this](const Request&, Response& response) {
        send(response, onHostThread([this] {
                 return Answer{200, "image/svg+xml; charset=utf-8",
                               drawHostSvg(session_.session().host())};
             }));
        // Only a drawn panel is offered as a download; a refusal keeps its plain answer.
        if (response.status == 200) {
            response.set_header("Content-Disposition", "attachment; filename=\"panel.svg\"");
        }
    });
    server_.Get("/api/recording", [this](const Request&, Response& response) {
        // Answered on this server thread, without going through onHostThread.
        send(response, Answer::json(pages_.recordingListed()));
    });
    server_.Get("/api/recording.scenario", [this](const Request&, Response& response) {
        send(response, onHostThread([this] {
                 return Answer{200, "text/plain; charset=utf-8", session_.recording().write().text};
             }));
        if (response.status == 200) {
            response.set_header("Content-Disposition",
                                "attachment; filename=\"serve-recording.scenario\"");
        }
    });
    server_.Get("/api/events",
                [this](const Request& request, Response& response) { events(request, response); });
    // Registered after the /api/ routes so that those match first; any other GET path is looked up
    // among the page assets.
    server_.Get(".*", [](const Request& request, Response& response) {
        const PageAsset* asset = findPageAsset(request.path);
        if (asset == nullptr) {
            send(response, Answer::refusal(404, "no such page: " + quoteText(request.path)));
            return;
        }
        response.set_content(*asset->text, asset->type);
    });
    // The body is read here, up to the action's limit: the library's own limit does not hold
    // for a body sent in chunks.
    server_.Post("/api/.*", [this](const Request& request, Response& response,
                                   const httplib::ContentReader& reader) {
        // Recording paths are tested first because they are not in the action table that action
        // relies on.
        if (isRecordingPost(request.path)) {
            recordingPost(request, response, reader);
        } else {
            this->action(request, response, reader);
        }
    });
}

void HttpFront::action(const Request& request, Response& response,
                       const httplib::ContentReader& reader) {
    // The guard let only known actions through.
    const ActionKind kind = *actionKindNamed(std::string_view(request.path).substr(5));
    std::string body;
    // This limit also holds for chunked bodies, which carry no Content-Length for guard to check.
    if (!readBody(reader, maxBodyOf(kind), body)) {
        refuse(response, 413,
               "the body of " + std::string(actionName(kind)) + " is larger than the " +
                   std::to_string(maxBodyOf(kind)) + " bytes taken");
        return;
    }
    // Parsing and validating happen here on the server thread; only performing the action takes
    // the host's thread.
    ActionRead read = readAction(kind, body);
    if (!read.action) {
        send(response, Answer::refusal(read.refusal.status, read.refusal.reason));
        return;
    }
    const Action& action = *read.action;
    send(response, onHostThread([this, &action] { return answerOf(session_.perform(action)); }));
}

void HttpFront::recordingPost(const Request& request, Response& response,
                              const httplib::ContentReader& reader) {
    const std::string& path = request.path;
    std::string body;
    if (!readBody(reader, MAX_BODY, body)) {
        refuse(response, 413,
               "the body of " + path + " is larger than the " + std::to_string(MAX_BODY) +
                   " bytes taken");
        return;
    }
    // With exceptions off, malformed JSON parses to a discarded value, which is not an object and
    // so gets 400. An empty body counts as {}, while "[1]" is refused.
    const nlohmann::json json =
        nlohmann::json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
    if (!json.is_object()) {
        send(response, Answer::refusal(400, "the body must be a JSON object"));
        return;
    }
    if (path == "/api/recording/comment") {
        send(response, recordingComment(json));
    } else if (path == "/api/recording/pin") {
        send(response, recordingPin(json));
    } else if (std::optional<Answer> refusal = unknownField(json, {})) {
        send(response, *refusal);
    } else if (path == "/api/replay") {
        send(response, replay());
    } else {
        send(response, onHostThread([this] { return answerOf(session_.recordingRestart()); }));
    }
}

Answer HttpFront::recordingComment(const nlohmann::json& body) {
    if (std::optional<Answer> refusal = unknownField(body, {"text"})) {
        return *refusal;
    }
    if (!body.contains("text") || !body["text"].is_string()) {
        return Answer::refusal(400, "a comment needs \"text\": a string");
    }
    const std::string text = body["text"].get<std::string>();
    return onHostThread([this, &text] { return answerOf(session_.recordingComment(text)); });
}

Answer HttpFront::recordingPin(const nlohmann::json& body) {
    if (std::optional<Answer> refusal = unknownField(body, {"step", "pin"})) {
        return *refusal;
    }
    // Negative and fractional steps are refused here: 3 passes, while -1 and 2.5 do not.
    if (!body.contains("step") || !body["step"].is_number_unsigned() || !body.contains("pin") ||
        !body["pin"].is_string()) {
        return Answer::refusal(400, "a pin needs \"step\": a step number and \"pin\": "
                                    "\"all\", \"commands\" or \"nothing\"");
    }
    const std::optional<PinLevel> level = pinLevelNamed(body["pin"].get<std::string>());
    if (!level) {
        return Answer::refusal(400, "pin " + quoteText(body["pin"].get<std::string>()) +
                                        ": all, commands or nothing");
    }
    const size_t step = body["step"].get<size_t>();
    return onHostThread(
        [this, step, &level] { return answerOf(session_.recordingPin(step, *level)); });
}

// The recording as it is now, under run, on this server thread: the host goes on meanwhile.
Answer HttpFront::replay() {
    // tarnHost_ holds the executable used for replay; when it is empty, replay cannot run.
    if (tarnHost_.empty()) {
        return Answer::refusal(409, "replay is not available: tarn-host was not found");
    }
    // exchange makes sure only one replay runs at a time; every return after this point clears the
    // flag.
    if (replaying_.exchange(true)) {
        return Answer::refusal(409, "a replay is running already; wait for its result");
    }
    Recording::Written written;
    ReplaySetup setup;
    setup.tarnHost = tarnHost_;
    setup.limit = REPLAY_LIMIT;
    // Points at stopping_, which stop sets.
    setup.cancel = &stopping_;
    // Only copying happens on the host's thread; a refusal from onHostThread (503 or 500) is
    // returned as it stands.
    const Answer taken = onHostThread([this, &written, &setup] {
        written = session_.recording().write();
        setup.module = session_.session().modulePath();
        setup.resources = session_.session().resources();
        return Answer{};
    });
    if (taken.status != 200) {
        replaying_ = false;
        return taken;
    }
    // Runs on this server thread for up to REPLAY_LIMIT and holds one of the pool's threads
    // meanwhile.
    const ReplayResult result = replayScenario(setup, written.text);
    replaying_ = false;
    if (!result.error.empty()) {
        return Answer::refusal(500, "replay failed: " + result.error);
    }
    return Answer::json(replayJson(result, written, setup.module));
}

// The transcript as far as the host has come, read from its file in pieces: the host's thread
// only ends what it has written, and goes on while the download runs.
void HttpFront::transcript(Response& response) {
    std::optional<uint64_t> size;
    TranscriptWriter* kept = nullptr;
    const Answer ended = onHostThread([this, &size, &kept] {
        std::string why = "none is kept";
        kept = session_.session().transcript();
        // end fills why and gives nullopt when it cannot finish; when no writer is kept, why stays
        // "none is kept".
        size = kept != nullptr ? kept->end(why) : std::nullopt;
        return size ? Answer{} : Answer::refusal(500, "the transcript could not be kept: " + why);
    });
    if (!size) {
        send(response, ended);
        return;
    }
    const TranscriptWriter& file = *kept;
    response.set_header("Content-Disposition", "attachment; filename=\"serve.transcript\"");
    // The size is fixed at what end reported, so bytes the host writes later are not sent. Each
    // call reads at most TRANSCRIPT_PIECE bytes at the library's offset; a read of 0 bytes or a
    // failed write ends the download.
    response.set_content_provider(static_cast<size_t>(*size), "text/plain; charset=utf-8",
                                  [&file](size_t offset, size_t length, httplib::DataSink& sink) {
                                      char buffer[TRANSCRIPT_PIECE];
                                      const size_t got = file.read(offset, buffer,
                                                                   std::min(length, sizeof buffer));
                                      return got > 0 && sink.write(buffer, got);
                                  });
}

void HttpFront::events(const Request& request, Response& response) {
    // The Last-Event-ID header, sent on a browser's reconnect, wins over ?after; when both are
    // missing, the empty text fails eventNumber and the request gets 400.
    const std::string given = request.has_header("Last-Event-ID")
                                  ? request.get_header_value("Last-Event-ID")
                                  : request.get_param_value("after");
    const std::optional<uint64_t> after = eventNumber(given);
    if (!after) {
        send(response, Answer::refusal(400, "the event stream starts after an event number: "
                                            "?after=N, N the seq of /api/state"));
        return;
    }
    // The count is raised before the comparison, so two requests arriving together cannot both
    // take the last place; a refused request undoes its increment.
    if (++*streams_ > MAX_STREAMS) {
        --*streams_;
        send(response, Answer::refusal(503, "too many pages are open (" +
                                                std::to_string(MAX_STREAMS) + " at most)"));
        return;
    }
    struct Stream {
        uint64_t position;
        bool started = false;
        std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    // Kept in a shared_ptr because every call of the provider below works on the same position and
    // timing.
    auto stream = std::make_shared<Stream>(Stream{*after});
    // Asks proxies such as nginx not to buffer the stream.
    response.set_header("X-Accel-Buffering", "no");
    // The release callback at the end lowers the count raised above, whatever ended the stream.
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
            auto write = [&](const std::string& text) {
                stream->lastWrite = std::chrono::steady_clock::now();
                return sink.write(text.data(), text.size());
            };
            // The first call sends only the retry line, with no events.
            if (!stream->started) {
                stream->started = true;
                // Reconnect after a second when the stream breaks.
                return write("retry: 1000\n\n");
            }
            // Once events are waiting, the stream sleeps at least STREAM_GATHER and keeps a
            // STREAM_PACE gap between writes. For example, a write 5 ms ago gives a 11 ms sleep,
            // and a write 1 s ago gives 2 ms.
            if (feed_.ready(stream->position, STREAM_WAIT)) {
                const auto sinceWrite = std::chrono::steady_clock::now() - stream->lastWrite;
                std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
                    STREAM_GATHER, STREAM_PACE - sinceWrite));
            }
            // With a zero wait, this takes only what is there already, up to EVENTS_PER_MESSAGE.
            LiveFeed::Batch batch =
                feed_.next(stream->position, EVENTS_PER_MESSAGE, std::chrono::milliseconds(0));
            // On a gap, the page is told to resync; on a closed feed, that the stream has ended.
            // Either way the stream finishes after this message.
            if (batch.gap || batch.closed) {
                const bool sent =
                    write(batch.gap ? "event: resync\ndata: {}\n\n" : "event: end\ndata: {}\n\n");
                sink.done();
                return sent;
            }
            if (batch.events.empty()) {
                if (std::chrono::steady_clock::now() - stream->lastWrite < STREAM_IDLE) {
                    // Before the idle time is up, nothing is written; a sink that is no longer
                    // writable returns false, which ends the provider.
                    return sink.is_writable();
                }
                // A line that starts with ':' is an event-stream comment: the page ignores it, but
                // writing it shows whether the page is still there.
                return write(": idle\n\n");
            }
            // The id sent is the position reached, so a reconnecting browser resumes after it
            // through Last-Event-ID.
            stream->position = batch.through;
            return write("id: " + std::to_string(batch.through) + "\ndata: " + batch.events +
                         "\n\n");
        },
        [streams = streams_](bool) { --*streams; });
}

} // namespace tarn_host
