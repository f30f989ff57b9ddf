#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/util/ChunkPipe.h"

namespace {

struct Chunk {
    std::vector<int> values;
    void clear() { values.clear(); }
};

using Pipe = skelvane::util::ChunkPipe<Chunk, 2>;

// Chunks arrive in order and whole; recycled chunks are handed out again.
TEST(ChunkPipe, HandsChunksOverInOrder) {
    Pipe pipe;
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) {
            std::unique_ptr<Chunk> c = pipe.fresh();
            EXPECT_TRUE(c->values.empty());
            c->values = {i, i + 1};
            ASSERT_TRUE(pipe.send(std::move(c)));
        }
        pipe.finish();
    });
    int expected = 0;
    while (std::unique_ptr<Chunk> c = pipe.receive()) {
        EXPECT_EQ(c->values, (std::vector<int>{expected, expected + 1}));
        ++expected;
        pipe.recycle(std::move(c));
    }
    producer.join();
    EXPECT_EQ(expected, 1000);
    EXPECT_EQ(pipe.receive(), nullptr);  // the end stays the end
}

// A producer held back by a full pipe wakes when the consumer stops, and
// learns that nothing more is taken.
TEST(ChunkPipe, StopWakesAWaitingProducer) {
    Pipe pipe;
    bool refused = false;
    std::thread producer([&] {
        for (;;) {
            if (!pipe.send(pipe.fresh())) {
                refused = true;
                break;
            }
        }
        pipe.finish();
    });
    // Two chunks fill the pipe; the producer then waits for room.
    std::unique_ptr<Chunk> first = pipe.receive();
    ASSERT_NE(first, nullptr);
    pipe.stop();
    producer.join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(pipe.stopped());
}

}  // namespace
