#pragma once
// The cost check of Markdown reading, which several suites share: a shape
// of input read at n and at 16n pieces must take about 16 times as long.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/codecs/markdown/MarkdownCodec.h"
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
// times as long, where a quadratic reading takes 256 times; the bound of 96
// lies between. The fastest of three reads of each, taken in turn, so that
// a busy spell slows both alike.
//
// Other work on the machine can slow the larger input far more than the
// smaller one, as its memory outgrows the caches they share (over 100 times
// the time was seen with twice as much work as cores). Past the bound, the
// check is made again like with like: 16 copies of the smaller input in one
// text, each ended by an HTML comment line that closes whatever construct
// it left open, take as much memory as the larger input and are slowed
// alike. A linear reading takes about as long for both (up to 4 times as
// long for the one construct was seen, where a paragraph's marks outgrow the
// caches); one quadratic in the size of a construct takes 16 times as long.
inline void expectLinearReadCost(const CostShape& shape) {
    const std::string smallInput = shape.make(shape.n), largeInput = shape.make(16 * shape.n);
    double small = 1e9, large = 1e9;
    for (int i = 0; i < 3; ++i) {
        small = std::min(small, markdownReadSeconds(smallInput));
        large = std::min(large, markdownReadSeconds(largeInput));
    }
    if (large < 96 * small) return;
    std::string copies;
    copies.reserve(16 * (smallInput.size() + 12));
    for (int i = 0; i < 16; ++i) copies.append(smallInput).append("\n\n<!-- -->\n\n");
    double apart = 1e9;
    large = 1e9;
    for (int i = 0; i < 3; ++i) {
        apart = std::min(apart, markdownReadSeconds(copies));
        large = std::min(large, markdownReadSeconds(largeInput));
    }
    EXPECT_LT(large, 8 * apart) << shape.name << ": " << small << " s, then " << large << " s, and " << apart
                                << " s for 16 copies of the smaller input";
}

}  // namespace skelvane::test
