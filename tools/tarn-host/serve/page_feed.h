// PageFeed: what the open pages are told of serve's session, in the page protocol
// (page/protocol.md): the events published to the LiveFeed as the session changes, the snapshot
// a page opens with, and the recording's steps as the page lists them.
//
// It takes every traffic entry of the session (a sink it adds when it is made, after the
// session's own): the entry's line at once, then what the entry changed (a control the script
// set, a panel it loaded, the device). The session tells it when a step has settled, when its
// recording changed and when its module was loaded again. It remembers what the pages were last
// told, so that an event goes out only when something changed, and the latest lines, for the
// snapshot.
//
// The host's thread calls every member but recordingListed, which any thread may call. The
// session and the feed must outlive it.
#ifndef TARN_HOST_SERVE_PAGE_FEED_H
#define TARN_HOST_SERVE_PAGE_FEED_H

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emulator/gpi_device.h"
#include "emulator/traffic.h"
#include "serve/live_feed.h"
#include "serve/recording.h"
#include "session/session.h"
#include "session/summary.h"

namespace tarn_host {

class PageFeed {
public:
    PageFeed(Session& session, LiveFeed& feed);
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    // After a step: what changed of the device, the host, the script's existence, the counts
    // and the panel coverage.
    void settle();
    // The recording's steps as the page lists them, kept for recordingListed; changed also tells
    // the pages that the recording changed.
    void listRecording(const Recording& recording, bool changed);
    // The list as it was last kept: may be called from any thread, so that a page still gets it
    // while serve stops and the host's thread takes no more work.
    std::string recordingListed() const;
    // The run's module was loaded again, or failed to load: the pages are told, and a page that
    // opens later too.
    void moduleReloaded();
    // The messages the script lists in its reply to "_commands", offered to the pages as
    // examples.
    void setMessages(std::vector<std::string> messages) { messages_ = std::move(messages); }

    // The present state, for a page that opens (its "seq" is the number of the last event it
    // already holds).
    std::string snapshot() const;
    LiveFeed& live() { return feed_; }

    // The recording's latest entries that its list holds (the file holds them all).
    static constexpr size_t RECORDING_LISTED = 500;
    // Traffic lines a snapshot carries at most.
    static constexpr size_t SNAPSHOT_LINES = 1000;
    // Lines after which the counts are told during a long step (a scenario, a storm of reports)
    // rather than only when it has settled.
    static constexpr size_t COUNTS_EVERY = 64;

private:
    void entry(const TrafficEntry& entry);
    void commandEffect(const TrafficEntry& entry);
    void control(const EmulatedHost::Instance& instance, const std::string& panel,
                 const std::string& control);
    void panel(const EmulatedHost::Instance& instance, const std::string& panel);
    void device();
    void script();
    void host();
    void counts();
    void coverage();
    void publish(const std::string& event);

    Session& session_;
    LiveFeed& feed_;

    // What the pages were last told.
    std::array<int32_t, GpiDevice::LAST_INDEX + 1> states_{}; // by index
    std::vector<std::pair<int32_t, int32_t>> ranges_;
    bool alive_ = false;
    std::string hostShown_;   // the last host event
    std::string moduleShown_; // the last module event; empty before the first reload
    std::string coverageShown_;
    SessionCounts countsShown_;
    size_t linesSinceCounts_ = 0;

    std::deque<std::pair<TrafficEntry::Kind, std::string>> tail_; // the latest lines
    size_t lines_ = 0;
    std::vector<std::string> messages_;
    mutable std::mutex listedMutex_;
    std::string listed_;
};

} // namespace tarn_host

#endif
