#pragma once
// The cost check of Markdown reading, which several suites share: a shape
// of input read at n and at 16n pieces must take about 16 times as long.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/codecs/MarkdownCodec.h"
#include "tests/support/ThreadTime.h"

namespace skelvane::test {

// The thread's seconds in its own code for one read of `input`, all of it
// on this thread (a large input is otherwise parsed on a thread of its own,
// whose time this thread's clock would not see). That clock counts in ticks
// of a few milliseconds, so a short read is repeated until 50 ms have
// passed, and the time of one is given.
inline double markdownReadSeconds(const std::string& input) {
    const double start = threadUserSeconds();
    double spent = 0;
    int reads = 0;
    do {
        EXPECT_TRUE(codecs::markdown::read(input, nullptr, false).has_value());
        ++reads;
        spent = threadUserSeconds() - start;
    } while (spent < 0.05);
    return spent / reads;
}

// A shape of input made of `n` pieces, read at `n` and at 16n.
struct CostShape {
    const char* name;
    size_t n;
    std::string (*make)(size_t);
};

// Reading grows linearly in the input: 16 times the pieces take about 16
// times as long, where a quadratic reading takes 256 times. On a machine
// loaded with other work the larger input, whose memory outgrows the caches
// it shares, slows more than the smaller one: up to 42 times was seen with
// twice as much work as cores. The bound of 96 leaves room above that and
// lies well below the quadratic 256. The fastest of three reads of each,
// taken in turn, so that a busy spell slows both alike.
inline void expectLinearReadCost(const CostShape& shape) {
    const std::string smallInput = shape.make(shape.n), largeInput = shape.make(16 * shape.n);
    double small = 1e9, large = 1e9;
    for (int i = 0; i < 3; ++i) {
        small = std::min(small, markdownReadSeconds(smallInput));
        large = std::min(large, markdownReadSeconds(largeInput));
    }
    EXPECT_LT(large, 96 * small) << shape.name << ": " << small << " s, then " << large << " s";
}

}  // namespace skelvane::test
