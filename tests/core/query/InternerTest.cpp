/*
 * Checks that the interner hands out dense numeric ids for texts, with id 0 always the empty text,
 * and maps ids back to texts by reference. It checks that those references stay put while the
 * table grows. It checks that a capacity limit makes interning fail with std::length_error instead
 * of reusing ids, and that threads interning the same texts agree on one id per text. The last
 * test covers the shared instance returned by tokens().
 */
#include "core/query/Interner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace skelvane;

TEST(Interner, StartsWithTheEmptyText) {
    Interner in;
    EXPECT_EQ(in.size(), 1u);
    EXPECT_EQ(in.text(0), "");
    EXPECT_EQ(in.intern(""), 0u);
    EXPECT_EQ(in.size(), 1u);
}

TEST(Interner, IdsAreDenseAndStable) {
    Interner in;
    EXPECT_EQ(in.intern("a"), 1u);
    EXPECT_EQ(in.intern("b"), 2u);
    EXPECT_EQ(in.intern("a"), 1u);
    EXPECT_EQ(in.size(), 3u);
    EXPECT_EQ(in.text(1), "a");
    EXPECT_EQ(in.text(2), "b");
    // Any id not yet handed out reads as the empty text, not as an error.
    EXPECT_EQ(in.text(7), "");
    // Every unknown id, even the largest, yields a reference to one shared empty string.
    EXPECT_EQ(&in.text(7), &in.text(UINT32_MAX));
    // Texts keep their addresses while the interner grows; short and long
    // texts alike, and texts with zero bytes.
    const std::string& a = in.text(1);
    const std::string withZero("x\0y", 3);
    const uint32_t z = in.intern(withZero);
    // Ten thousand texts of lengths 1 up to about 44 force the storage to grow many times,
    // covering short and long texts.
    for (int i = 0; i < 10000; ++i) in.intern(std::string(i % 40, 'k') + std::to_string(i));
    EXPECT_EQ(&in.text(1), &a);
    EXPECT_EQ(in.text(z), withZero);
    // The key is the whole byte range, so a text with an embedded zero byte is found again by its
    // full length.
    EXPECT_EQ(in.intern(std::string("x\0y", 3)), z);
    // "x" is the prefix before the zero byte; getting a different id shows texts are not cut at
    // the zero.
    EXPECT_NE(in.intern("x"), z);
}

TEST(Interner, FailsInsteadOfWrappingWhenFull) {
    // The capacity counts the empty text, so a limit of 3 leaves room for only two more texts.
    Interner in(3);
    EXPECT_EQ(in.intern("a"), 1u);
    EXPECT_EQ(in.intern("b"), 2u);
    EXPECT_THROW(in.intern("c"), std::length_error);
    EXPECT_EQ(in.size(), 3u);
    EXPECT_EQ(in.intern("b"), 2u);  // known texts still resolve
    EXPECT_EQ(in.text(3), "");
    // Even a capacity of 0 still holds the empty text at id 0.
    Interner tiny(0);  // at least the empty text
    EXPECT_EQ(tiny.intern(""), 0u);
    EXPECT_THROW(tiny.intern("x"), std::length_error);
}

TEST(Interner, ThreadsInterningTheSameTextsAgree) {
    Interner in;
    constexpr int kThreads = 8, kTexts = 500;
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Every thread interns the same texts, in different orders.
            for (int i = 0; i < kTexts; ++i) {
                // The stride (t + 1) * 7 gives each thread its own order; thread 0, with stride 7,
                // visits all 500 texts, e.g. i = 1 gives text7, while thread 1 at i = 1 gets 15.
                const int k = (i * (t + 1) * 7 + t) % kTexts;
                seen[t].push_back(in.intern("text" + std::to_string(k)));
                (void)in.text(seen[t].back());
            }
        });
    }
    for (std::thread& th : threads) th.join();
    // 500 distinct texts plus the empty text at id 0.
    EXPECT_EQ(in.size(), size_t{kTexts} + 1);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kTexts; ++i) {
            const int k = (i * (t + 1) * 7 + t) % kTexts;
            EXPECT_EQ(in.text(seen[t][i]), "text" + std::to_string(k));
        }
}

TEST(Interner, ProcessWideInstance) {
    // tokens() returns the same object on every call, so an id interned through one call resolves
    // through another.
    Interner& a = tokens();
    EXPECT_EQ(&a, &tokens());
    const uint32_t id = a.intern("process-wide");
    EXPECT_EQ(tokens().text(id), "process-wide");
}
