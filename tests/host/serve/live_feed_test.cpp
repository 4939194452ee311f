// The live feed: events numbered in order, handed out in batches from a reader's position, a
// reader that fell behind (or comes from another run) told to start again, the end of the feed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "serve/live_feed.h"

using namespace tarn_host;
using std::chrono::milliseconds;

TEST(LiveFeed, HandsOutTheEventsAfterAPositionInOrderAndInBatches) {
    // The argument bounds how many events the feed keeps; with room for 100, these three are all
    // kept, so no reader here meets a gap.
    LiveFeed feed(100);
    EXPECT_EQ(feed.last(), 0u);
    EXPECT_EQ(feed.publish("1"), 1u);
    EXPECT_EQ(feed.publish("{\"a\":2}"), 2u);
    EXPECT_EQ(feed.publish("3"), 3u);
    EXPECT_EQ(feed.last(), 3u);

    // Position 0 means nothing read yet; the batch joins the published texts as they were given
    // into one JSON array, and through is the number of the last event in it.
    LiveFeed::Batch all = feed.next(0, 10, milliseconds(0));
    EXPECT_EQ(all.events, "[1,{\"a\":2},3]");
    EXPECT_EQ(all.through, 3u);
    EXPECT_FALSE(all.gap);
    EXPECT_FALSE(all.closed);

    // A limit of 2 cuts the batch after event 2, so through is 2, and passing that back as the
    // position goes on from event 3.
    LiveFeed::Batch two = feed.next(0, 2, milliseconds(0));
    EXPECT_EQ(two.events, "[1,{\"a\":2}]");
    EXPECT_EQ(two.through, 2u);
    LiveFeed::Batch rest = feed.next(two.through, 2, milliseconds(0));
    EXPECT_EQ(rest.events, "[3]");
    EXPECT_EQ(rest.through, 3u);

    // With nothing after position 3, the call waits its 10 ms and then answers with empty events,
    // not "[]", and through left at 3.
    LiveFeed::Batch none = feed.next(3, 10, milliseconds(10));
    EXPECT_EQ(none.events, "");
    EXPECT_EQ(none.through, 3u);
    EXPECT_FALSE(none.gap);
    EXPECT_FALSE(none.closed);
}

TEST(LiveFeed, AReaderThatCannotGoOnFromItsPositionIsToldSo) {
    LiveFeed feed(3);
    for (int i = 1; i <= 5; ++i) {
        feed.publish(std::to_string(i)); // keeps 3, 4, 5
    }
    // With room for 3, events 1 and 2 are dropped: a reader at 0 or 1 would miss one of them and
    // is told of a gap, while a reader at 2 misses nothing.
    EXPECT_TRUE(feed.next(0, 10, milliseconds(0)).gap);
    EXPECT_TRUE(feed.next(1, 10, milliseconds(0)).gap);
    LiveFeed::Batch kept = feed.next(2, 10, milliseconds(0));
    EXPECT_FALSE(kept.gap);
    EXPECT_EQ(kept.events, "[3,4,5]");
    // A position beyond the latest event: a page of an earlier run of the server.
    EXPECT_TRUE(feed.next(9, 10, milliseconds(0)).gap);
}

TEST(LiveFeed, TellsWhetherAReaderHasSomethingToBeTold) {
    LiveFeed feed(2);
    EXPECT_FALSE(feed.ready(0, milliseconds(0)));
    feed.publish("1");
    EXPECT_TRUE(feed.ready(0, milliseconds(0)));
    EXPECT_FALSE(feed.ready(1, milliseconds(10)));
    feed.publish("2");
    feed.publish("3");
    // Ready here because of the gap, not for new events: with room for 2, only events 2 and 3
    // remain.
    EXPECT_TRUE(feed.ready(0, milliseconds(0))); // a gap
    EXPECT_TRUE(feed.ready(7, milliseconds(0))); // beyond the latest
    EXPECT_FALSE(feed.ready(3, milliseconds(0)));
    feed.close();
    // Once closed, a reader at the latest position is ready too, so that it learns of the close.
    EXPECT_TRUE(feed.ready(3, milliseconds(0)));
}

TEST(LiveFeed, AWaitingReaderWakesForANewEventAndForTheClose) {
    LiveFeed feed(10);
    std::thread publisher([&feed] {
        std::this_thread::sleep_for(milliseconds(50));
        feed.publish("\"late\"");
    });
    const auto start = std::chrono::steady_clock::now();
    LiveFeed::Batch batch = feed.next(0, 10, std::chrono::seconds(10));
    publisher.join();
    EXPECT_EQ(batch.events, "[\"late\"]");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    std::thread closer([&feed] {
        std::this_thread::sleep_for(milliseconds(50));
        feed.close();
    });
    LiveFeed::Batch end = feed.next(1, 10, std::chrono::seconds(10));
    closer.join();
    EXPECT_TRUE(end.closed);
    // After the close, publish refuses with 0 and the count of events stays at 1.
    EXPECT_EQ(feed.publish("after"), 0u);
    EXPECT_EQ(feed.last(), 1u);
}

TEST(LiveFeed, AClosedFeedStillHandsOutWhatAReaderHasNotRead) {
    LiveFeed feed(10);
    feed.publish("1");
    feed.publish("2");
    feed.close();
    LiveFeed::Batch batch = feed.next(0, 10, milliseconds(0));
    EXPECT_EQ(batch.events, "[1,2]");
    // The close is told only once nothing unread is left: this batch carries both events and no
    // close, and the next one, from its through, carries the close.
    EXPECT_FALSE(batch.closed);
    EXPECT_TRUE(feed.next(batch.through, 10, milliseconds(0)).closed);
}
