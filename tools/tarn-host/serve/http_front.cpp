#include "serve/http_front.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/text_util.h"
#include "serve/action.h"
#include "serve/page_answers.h"
#include "serve/page_assets.h"
#include "serve/request_guard.h"
#include "session/host_svg.h"

namespace tarn_host {

namespace {

// Threads of the server: every open page holds one for its event stream.
constexpr size_t THREADS = HttpFront::MAX_STREAMS + 8;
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
// A comment goes to an idle event stream this often.
constexpr std::chrono::seconds STREAM_IDLE(10);

// What every answer carries: no caching, no sniffing, no framing, no referrer, and a policy
// that lets the page load only its own script and style sheet and talk only to its server.
HeaderList defaultHeaders() {
    return {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    };
}

// How long a replay's run may take.
constexpr std::chrono::seconds REPLAY_LIMIT(60);

// The refusal of a body with a field that is not one of fields; nullopt when it has none.
std::optional<Answer> unknownField(const nlohmann::json& body,
                                   std::initializer_list<const char*> fields) {
    for (const auto& [name, value] : body.items()) {
        if (std::find_if(fields.begin(), fields.end(), [&name = name](const char* field) {
                return name == field;
            }) == fields.end()) {
            return Answer::refusal(400, "unknown field " + quoteText(name));
        }
    }
    return std::nullopt;
}

// The body of a POST, at most most bytes; nullopt, with its refusal sent, when it is longer or
// cannot be read. name names the request in the refusal.
std::optional<std::string> readBody(HttpExchange& exchange, size_t most, const std::string& name) {
    std::string body;
    switch (exchange.readBody(most, body)) {
    case HttpExchange::Body::Read:
        return body;
    case HttpExchange::Body::TooLarge:
        exchange.send(Answer::refusal(413, "the body of " + name + " is larger than the " +
                                               std::to_string(most) + " bytes taken"));
        return std::nullopt;
    case HttpExchange::Body::Broken:
        break;
    }
    exchange.send(Answer::refusal(400, "the body of " + name +
                                           " could not be read (malformed, "
                                           "cut short or too slow)"));
    return std::nullopt;
}

} // namespace

HttpFront::HttpFront(JobQueue& jobs, PageFeed& pages, HostSession& session)
    : jobs_(jobs), pages_(pages), feed_(pages.live()), session_(session),
      server_([this](HttpExchange& exchange) { route(exchange); }, defaultHeaders(), THREADS) {}

HttpFront::~HttpFront() {
    stop();
}

bool HttpFront::bind(const std::string& address, int port, std::string& why) {
    const int bound = server_.bind(address, port, why);
    if (bound == 0) {
        return false;
    }
    address_.emplace(address, bound);
    return true;
}

void HttpFront::start(std::function<void()> onEnd) {
    server_.start([this, onEnd = std::move(onEnd)] {
        failed_ = true;
        onEnd();
    });
}

void HttpFront::drain(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (streams_ > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HttpFront::stop() {
    stopping_ = true;
    server_.stop();
}

Answer HttpFront::onHostThread(const std::function<Answer()>& work) {
    Answer answer;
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
        return Answer::refusal(503, jobs_.stopped()
                                        ? "tarn-host serve is stopping; nothing was done"
                                        : "the host is still busy with earlier actions; nothing "
                                          "was done (try again)");
    }
    return answer;
}

Answer answerOf(const Outcome& outcome) {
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

void HttpFront::route(HttpExchange& exchange) {
    if (const std::optional<Answer> refusal = requestRefusal(exchange.request(), *address_)) {
        exchange.send(*refusal);
    } else if (exchange.request().method == "POST") {
        post(exchange);
    } else {
        get(exchange);
    }
}

// GET and HEAD.
void HttpFront::get(HttpExchange& exchange) {
    const std::string& path = exchange.request().path;
    if (path == "/api/state") {
        exchange.send(onHostThread([this] { return Answer::json(pages_.snapshot()); }));
    } else if (path == "/api/transcript") {
        transcript(exchange);
    } else if (path == "/api/panel.svg") {
        const Answer answer = onHostThread([this] {
            return Answer{200, "image/svg+xml; charset=utf-8",
                          drawHostSvg(session_.session().host())};
        });
        exchange.send(
            answer, answer.status == 200
                        ? HeaderList{{"Content-Disposition", "attachment; filename=\"panel.svg\""}}
                        : HeaderList{});
    } else if (path == "/api/recording") {
        exchange.send(Answer::json(pages_.recordingListed()));
    } else if (path == "/api/recording.scenario") {
        const Answer answer = onHostThread([this] {
            return Answer{200, "text/plain; charset=utf-8", session_.recording().write().text};
        });
        exchange.send(answer,
                      answer.status == 200
                          ? HeaderList{{"Content-Disposition",
                                        "attachment; filename=\"serve-recording.scenario\""}}
                          : HeaderList{});
    } else if (path == "/api/events") {
        events(exchange);
    } else if (const PageAsset* asset = findPageAsset(path)) {
        exchange.send(Answer{200, asset->type, *asset->text});
    } else {
        exchange.send(Answer::refusal(404, "no such page: " + quoteText(path)));
    }
}

// The guard let only known actions and the recording's changes through.
void HttpFront::post(HttpExchange& exchange) {
    if (isRecordingPost(exchange.request().path)) {
        recordingPost(exchange);
    } else {
        action(exchange);
    }
}

void HttpFront::action(HttpExchange& exchange) {
    const ActionKind kind = *actionKindNamed(std::string_view(exchange.request().path).substr(5));
    const std::optional<std::string> body =
        readBody(exchange, maxBodyOf(kind), std::string(actionName(kind)));
    if (!body) {
        return;
    }
    ActionRead read = readAction(kind, *body);
    if (!read.action) {
        exchange.send(Answer::refusal(read.refusal.status, read.refusal.reason));
        return;
    }
    const Action& action = *read.action;
    exchange.send(onHostThread([this, &action] { return answerOf(session_.perform(action)); }));
}

void HttpFront::recordingPost(HttpExchange& exchange) {
    const std::string& path = exchange.request().path;
    const std::optional<std::string> body = readBody(exchange, MAX_BODY, path);
    if (!body) {
        return;
    }
    const nlohmann::json json =
        nlohmann::json::parse(body->empty() ? std::string("{}") : *body, nullptr, false);
    if (!json.is_object()) {
        exchange.send(Answer::refusal(400, "the body must be a JSON object"));
    } else if (path == "/api/recording/comment") {
        exchange.send(recordingComment(json));
    } else if (path == "/api/recording/pin") {
        exchange.send(recordingPin(json));
    } else if (std::optional<Answer> refusal = unknownField(json, {})) {
        exchange.send(*refusal);
    } else if (path == "/api/replay") {
        exchange.send(replay());
    } else {
        exchange.send(onHostThread([this] { return answerOf(session_.recordingRestart()); }));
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
    if (tarnHost_.empty()) {
        return Answer::refusal(409, "replay is not available: tarn-host was not found");
    }
    if (replaying_.exchange(true)) {
        return Answer::refusal(409, "a replay is running already; wait for its result");
    }
    Recording::Written written;
    ReplaySetup setup;
    setup.tarnHost = tarnHost_;
    setup.limit = REPLAY_LIMIT;
    setup.cancel = &stopping_;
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
    const ReplayResult result = replayScenario(setup, written.text);
    replaying_ = false;
    if (!result.error.empty()) {
        return Answer::refusal(500, "replay failed: " + result.error);
    }
    return Answer::json(replayJson(result, written, setup.module));
}

// The transcript as far as the host has come, read from its file in pieces: the host's thread
// only ends what it has written, and goes on while the download runs.
void HttpFront::transcript(HttpExchange& exchange) {
    std::optional<uint64_t> size;
    TranscriptWriter* kept = nullptr;
    const Answer ended = onHostThread([this, &size, &kept] {
        std::string why = "none is kept";
        kept = session_.session().transcript();
        size = kept != nullptr ? kept->end(why) : std::nullopt;
        return size ? Answer{} : Answer::refusal(500, "the transcript could not be kept: " + why);
    });
    if (!size) {
        exchange.send(ended);
        return;
    }
    const TranscriptWriter& file = *kept;
    exchange.sendPieces(200, "text/plain; charset=utf-8", *size,
                        {{"Content-Disposition", "attachment; filename=\"serve.transcript\""}},
                        [&file](uint64_t offset, char* data, size_t most) {
                            return file.read(offset, data, most);
                        });
}

// The live events after the page's position, until the feed closes, the page goes or its
// position is lost.
void HttpFront::events(HttpExchange& exchange) {
    const RequestHead& request = exchange.request();
    const std::string given =
        request.has("Last-Event-ID") ? request.header("Last-Event-ID") : request.parameter("after");
    const std::optional<uint64_t> after = decimalNumber(given);
    if (!after) {
        exchange.send(Answer::refusal(400, "the event stream starts after an event number: "
                                           "?after=N, N the seq of /api/state"));
        return;
    }
    if (++streams_ > MAX_STREAMS) {
        --streams_;
        exchange.send(Answer::refusal(503, "too many pages are open (" +
                                               std::to_string(MAX_STREAMS) + " at most)"));
        return;
    }
    uint64_t position = *after;
    // Reconnect after a second when the stream breaks.
    bool open = exchange.startStream("text/event-stream", {{"X-Accel-Buffering", "no"}}) &&
                exchange.write("retry: 1000\n\n");
    auto lastWrite = std::chrono::steady_clock::now();
    auto write = [&exchange, &lastWrite](const std::string& text) {
        lastWrite = std::chrono::steady_clock::now();
        return exchange.write(text);
    };
    while (open && !exchange.clientGone()) {
        if (feed_.ready(position, STREAM_WAIT)) {
            const auto sinceWrite = std::chrono::steady_clock::now() - lastWrite;
            std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
                STREAM_GATHER, STREAM_PACE - sinceWrite));
        }
        LiveFeed::Batch batch =
            feed_.next(position, EVENTS_PER_MESSAGE, std::chrono::milliseconds(0));
        if (batch.gap || batch.closed) {
            write(batch.gap ? "event: resync\ndata: {}\n\n" : "event: end\ndata: {}\n\n");
            exchange.endStream();
            break;
        }
        if (batch.events.empty()) {
            if (std::chrono::steady_clock::now() - lastWrite >= STREAM_IDLE) {
                open = write(": idle\n\n");
            }
            continue;
        }
        position = batch.through;
        open = write("id: " + std::to_string(batch.through) + "\ndata: " + batch.events + "\n\n");
    }
    --streams_;
}

} // namespace tarn_host
