// The algorithm table against the charts, written out again independently: for each
// algorithm its carriers and the operator with the feedback loop.
#include "Algorithms.h"

#include <gtest/gtest.h>

#include <string>

namespace voxtrail {
namespace {

std::string carriersOf(const Algorithm& a) {
    std::string s;
    for (int op = 1; op <= 6; ++op)
        if (a.isCarrier(op)) s += static_cast<char>('0' + op);
    return s;
}

TEST(Algorithms, CarriersAndFeedbackMatchTheCharts) {
    struct Chart {
        const char* carriers;
        int feedback;
    };
    // clang-format off
    const Chart charts[kAlgorithmCount] = {
        {"13", 6},   {"13", 2},   {"14", 6},   {"14", 6},   {"135", 6},  {"135", 6},
        {"13", 6},   {"13", 4},   {"13", 2},   {"14", 3},   {"14", 6},   {"13", 2},
        {"13", 6},   {"13", 6},   {"13", 2},   {"1", 6},    {"1", 2},    {"1", 3},
        {"145", 6},  {"124", 3},  {"1245", 3}, {"1345", 6}, {"1245", 6}, {"12345", 6},
        {"12345", 6},{"124", 6},  {"124", 3},  {"136", 5},  {"1235", 6}, {"1236", 5},
        {"12345", 6},{"123456", 6},
    };
    // clang-format on
    for (int n = 1; n <= kAlgorithmCount; ++n) {
        SCOPED_TRACE(n);
        const Algorithm& a = algorithm(n);
        EXPECT_EQ(carriersOf(a), charts[n - 1].carriers);
        EXPECT_EQ(a.feedbackOperator, charts[n - 1].feedback);
    }
}

TEST(Algorithms, FeedbackOverAChainOnlyInFourAndSix) {
    for (int n = 1; n <= kAlgorithmCount; ++n) {
        const Algorithm& a = algorithm(n);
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
