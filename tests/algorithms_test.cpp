// The algorithm table against the charts, written out again independently (AlgorithmCharts.h).
#include "Algorithms.h"
#include "AlgorithmCharts.h"

#include <gtest/gtest.h>

#include <string>

namespace voxtrail {
namespace {

// Spells an algorithm's carriers as ascending digits, so that one string comparison covers all six
// operators; the tests walk the table by number from 1 and then step just outside it.
std::string carriersOf(const Algorithm& a) {
    std::string s;
    for (int op = 1; op <= 6; ++op)
        if (a.isCarrier(op)) s += static_cast<char>('0' + op);
    return s;
}

TEST(Algorithms, CarriersAndFeedbackMatchTheCharts) {
    for (int n = 1; n <= kAlgorithmCount; ++n) {
        SCOPED_TRACE(n);
        const Algorithm& a = algorithm(n);
        // The charts are indexed from 0, so algorithm 1 is entry 0.
        EXPECT_EQ(carriersOf(a), test::kCharts[n - 1].carriers);
        EXPECT_EQ(a.feedbackOperator, test::kCharts[n - 1].feedback);
    }
}

TEST(Algorithms, FeedbackOverAChainOnlyInFourAndSix) {
    for (int n = 1; n <= kAlgorithmCount; ++n) {
        const Algorithm& a = algorithm(n);
        // Algorithms 4 and 6 have their source written out; for the rest it must equal
        // feedbackOperator.
        const int expected = n == 4 ? 4 : n == 6 ? 5 : a.feedbackOperator;
        EXPECT_EQ(a.feedbackSource, expected) << n;
    }
}

TEST(Algorithms, NumbersOutsideTheTableAreRefused) {
    EXPECT_THROW(algorithm(0), std::out_of_range);
    EXPECT_THROW(algorithm(33), std::out_of_range);
}

}  // namespace
}  // namespace voxtrail
