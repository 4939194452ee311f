// HttpFront: the HTTP side of tarn-host serve, on cpp-httplib's server and its thread pool.
//
//   GET  /, /serve.js, ...          the page (page_assets.h)
//   GET  /api/state                 the present state (PageFeed::snapshot)
//   GET  /api/events                the live events as Server-Sent Events, after the position
//                                   given by ?after=N or the Last-Event-ID header
//   GET  /api/transcript            the traffic as a transcript file
//   GET  /api/panel.svg             the panels as an SVG document
//   POST /api/ACTION                an action (action.h) with a JSON body
//   GET  /api/recording             the recording's steps as JSON, for the page
//   GET  /api/recording.scenario    the recording as a scenario file (recording.h)
//   POST /api/recording/new         a new recording: {}
//   POST /api/recording/comment     a "#" line: {"text": "..."}
//   POST /api/recording/pin         how much a step pins: {"step": N, "pin": "all"|"commands"|
//                                   "nothing"}
//   POST /api/replay                replays the recording under "tarn-host run" (replay.h): {}
//
// The JSON that the page is given follows the page protocol (page/protocol.md). Every request is
// checked before it is routed: its Host, and its Origin when it has one, must name the served
// address (served_address.h); only GET, HEAD and POST are taken; a POST must carry JSON, within
// the body limit of its action. A refusal is an Answer of one line, with the status its kind
// of Outcome has. The library's threads never touch the host: what does is a job on the
// JobQueue, carried out on the host's thread; the event streams read the LiveFeed. The queue,
// the page feed and the session must outlive the front.
#ifndef TARN_HOST_SERVE_HTTP_FRONT_H
#define TARN_HOST_SERVE_HTTP_FRONT_H

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "serve/answer.h"
#include "serve/host_session.h"
#include "serve/job_queue.h"
#include "serve/live_feed.h"
#include "serve/outcome.h"
#include "serve/page_feed.h"
#include "serve/replay.h"
#include "serve/served_address.h"

namespace tarn_host {

class HttpFront {
public:
    // Pages with a live event stream open at once, at most.
    static constexpr int MAX_STREAMS = 16;

    HttpFront(JobQueue& jobs, PageFeed& pages, HostSession& session);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Lets POST /api/replay start tarnHost's run; without it replay is refused.
    void enableReplay(std::string tarnHost) { tarnHost_ = std::move(tarnHost); }

    // Binds the listening socket (port 0: any free port). False, with why set to one line,
    // when it cannot (the port is in use, the address is none of this machine's).
    bool bind(const std::string& address, int port, std::string& why);
    // The served address; only after bind succeeded.
    const ServedAddress& address() const { return *address_; }

    // Serves on a thread of its own; onEnd is called there if the server ends before stop.
    void start(std::function<void()> onEnd);
    // Waits, up to patience, for the event streams to end (they end once the feed is closed and
    // they have sent what it holds), so that stop does not cut them short.
    void drain(std::chrono::milliseconds patience);
    // Stops serving and waits for the server's threads.
    void stop();
    // The server ended by itself (an error), not by stop.
    bool failed() const { return failed_; }

private:
    void route();
    httplib::Server::HandlerResponse guard(const httplib::Request& request,
                                           httplib::Response& response) const;
    void action(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& reader);
    void events(const httplib::Request& request, httplib::Response& response);
    void transcript(httplib::Response& response);
    void recordingPost(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader);
    // The recording's changes, each with its body read as a JSON object.
    Answer recordingComment(const nlohmann::json& body);
    Answer recordingPin(const nlohmann::json& body);
    Answer replay();
    // Runs work on the host's thread and waits for its answer.
    Answer onHostThread(const std::function<Answer()>& work);

    JobQueue& jobs_;
    PageFeed& pages_;
    LiveFeed& feed_;
    HostSession& session_;
    httplib::Server server_;
    std::optional<ServedAddress> address_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> failed_{false};
    std::string tarnHost_;
    std::atomic<bool> replaying_{false};
    std::shared_ptr<std::atomic<int>> streams_ = std::make_shared<std::atomic<int>>(0);
};

// The POSTs that are not actions (the recording's and replay), by path; false for others.
bool isRecordingPost(const std::string& path);

// The answer for a request's outcome: the JSON of what it gives back (page_answers.h), or a
// refusal with the status of its kind: 400 invalid, 404 missing, 409 a conflict, 500 failed.
Answer answerOf(const Outcome& outcome);

// The check every request passes before it is routed, as described above: nullopt when the
// request may go on, else its refusal. The server's guard; a function of its own so that it can
// be tried without a server (the fuzz target of serve's requests).
std::optional<Answer> requestRefusal(const httplib::Request& request, const ServedAddress& address);

} // namespace tarn_host

#endif
