#include <gtest/gtest.h>

#include <vector>

#include "tests/support/CApi.h"

namespace skelvane::test {
namespace {

// The number of elements of `doc` that pass `pred` (which stays the caller's).
size_t count(const skelvane_document* doc, const skelvane_pred* pred) {
    skelvane_query* q = skelvane_query_new(doc, nullptr);
    skelvane_query_where(q, pred);
    const size_t n = skelvane_query_count(q);
    skelvane_query_free(q);
    return n;
}

// A chain tens of thousands of combinations long: each step combines the
// chain so far with a new operand, and the caller frees both operands right
// away. Building it copied the whole chain at every step (quadratic); the
// combined predicate must still judge, and be freed, without relying on the
// freed operands or on a call stack as deep as the chain.
TEST(CPredicates, LongChainsBuildEvaluateAndFreeInLinearTime) {
    DocPtr doc = docWith({"/a", "/b", "/c"});
    constexpr int kSteps = 32000;
    for (bool useAnd : {true, false}) {
        skelvane_pred* chain = skelvane_pred_name_is("a");
        for (int i = 0; i < kSteps; ++i) {
            // And: every operand is "name is a"; or: every operand is "name
            // is zz". Both leave /a alone.
            skelvane_pred* op = skelvane_pred_name_is(useAnd ? "a" : "zz");
            skelvane_pred* next = useAnd ? skelvane_pred_and(chain, op) : skelvane_pred_or(chain, op);
            ASSERT_NE(next, nullptr);
            skelvane_pred_free(op);
            skelvane_pred_free(chain);
            chain = next;
        }
        EXPECT_EQ(count(doc.get(), chain), 1u) << useAnd;
        skelvane_pred* negated = skelvane_pred_not(chain);
        skelvane_pred_free(chain);
        EXPECT_EQ(count(doc.get(), negated), 2u) << useAnd;
        skelvane_pred_free(negated);
    }
}

// The right-leaning shape: the new operand first, the chain second, so the
// evaluation descends the chain through the second operands.
TEST(CPredicates, RightLeaningChainsShortCircuitAsWritten) {
    DocPtr doc = docWith({"/a", "/b", "/c"});
    skelvane_pred* chain = skelvane_pred_name_is("c");
    for (int i = 0; i < 32000; ++i) {
        skelvane_pred* op = skelvane_pred_name_is(i % 2 ? "zz" : "yy");
        skelvane_pred* next = skelvane_pred_or(op, chain);
        skelvane_pred_free(op);
        skelvane_pred_free(chain);
        chain = next;
    }
    EXPECT_EQ(count(doc.get(), chain), 1u);
    skelvane_pred_free(chain);
}

}  // namespace
}  // namespace skelvane::test
