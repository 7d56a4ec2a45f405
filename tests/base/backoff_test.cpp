/*
 * Takes a CBackoff through each row's expected waits, then checks that Reset and SetWaits both
 * return it to the first wait.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/backoff.h"

namespace {

TEST(Backoff, DoublesFromTheFirstWaitUpToTheLongestAndStaysThere)
{
    struct Case {
        unsigned first, longest;
        std::vector<unsigned> waits;
    };
    // In the first row 40000 would double to 80000 and is held at 60000. In the last, doubling
    // 0xC0000000 in 32 bits would wrap to 0x80000000, a shorter wait.
    const Case cases[] = {
        {5000, 60000, {5000, 10000, 20000, 40000, 60000, 60000}},
        {1000, 3000, {1000, 2000, 3000, 3000}},
        {1, 3, {1, 2, 3, 3}},
        {7000, 7000, {7000, 7000}},
        {8000, 1000, {8000, 8000}},  // a longest below the first: the first throughout
        {0xC0000000u, 0xFFFFFFFFu, {0xC0000000u, 0xFFFFFFFFu, 0xFFFFFFFFu}},  // no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " to " << c.longest);
        CBackoff backoff(c.first, c.longest);
        for (unsigned wait : c.waits) EXPECT_EQ(backoff.Next(), wait);
        backoff.Reset();
        EXPECT_EQ(backoff.Next(), c.first) << "after a reset";
        backoff.SetWaits(c.first, c.longest);
        EXPECT_EQ(backoff.Next(), c.first) << "after new waits";
    }
}

}  // namespace
