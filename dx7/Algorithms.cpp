// The algorithm table; see Algorithms.h.
//
// Taken from the algorithm charts printed in the DX7's owner's manual and on its front
// panel. Two independent facts, stated here and checked by the static_asserts below:
//  - the carrier counts that the chart pages give for 1..32:
//    2 2 2 2 3 3 2 2 2 2 2 2 2 2 2 1 1 1 3 3 4 4 4 5 5 3 3 3 4 4 5 6;
//  - the operator that carries the feedback loop in each chart (owners' quick-reference
//    cards list it): 6 2 6 6 6 6 6 4 2 3 6 2 6 6 2 6 2 3 6 3 3 6 6 6 6 6 3 5 6 5 6 6.
// On every chart an operator only modulates operators with a lower number, and the
// carriers are exactly the operators that modulate nothing; both are checked too.
#include "Algorithms.h"

#include <initializer_list>
#include <stdexcept>

namespace voxtrail {
namespace {

struct Row {
    std::initializer_list<Modulation> lines;
    std::initializer_list<int> carriers;
    int feedbackOperator;
    int feedbackSource;
    std::array<BoxPlace, 6> places;
};

constexpr Algorithm make(const Row& row) {
    Algorithm a;
    for (const Modulation& m : row.lines) a.lines[a.lineCount++] = m;
    for (int op : row.carriers) a.carriers = static_cast<std::uint8_t>(a.carriers | 1 << (op - 1));
    a.feedbackOperator = static_cast<std::uint8_t>(row.feedbackOperator);
    a.feedbackSource = static_cast<std::uint8_t>(row.feedbackSource);
    a.places = row.places;
    return a;
}

using P = BoxPlace;

// Per row: modulation lines (from, to), carriers, feedback operator and the output it is
// taken from, and the box places of operators 1..6 (half columns, row from the bottom).
// clang-format off
constexpr std::array<Algorithm, kAlgorithmCount> kAlgorithms{
/*  1 */ make({{{2,1},{4,3},{5,4},{6,5}},       {1,3},         6, 6, {P{0,0},P{0,1},P{2,0},P{2,1},P{2,2},P{2,3}}}),
/*  2 */ make({{{2,1},{4,3},{5,4},{6,5}},       {1,3},         2, 2, {P{0,0},P{0,1},P{2,0},P{2,1},P{2,2},P{2,3}}}),
/*  3 */ make({{{2,1},{3,2},{5,4},{6,5}},       {1,4},         6, 6, {P{0,0},P{0,1},P{0,2},P{2,0},P{2,1},P{2,2}}}),
/*  4 */ make({{{2,1},{3,2},{5,4},{6,5}},       {1,4},         6, 4, {P{0,0},P{0,1},P{0,2},P{2,0},P{2,1},P{2,2}}}),
/*  5 */ make({{{2,1},{4,3},{6,5}},             {1,3,5},       6, 6, {P{0,0},P{0,1},P{2,0},P{2,1},P{4,0},P{4,1}}}),
/*  6 */ make({{{2,1},{4,3},{6,5}},             {1,3,5},       6, 5, {P{0,0},P{0,1},P{2,0},P{2,1},P{4,0},P{4,1}}}),
/*  7 */ make({{{2,1},{4,3},{5,3},{6,5}},       {1,3},         6, 6, {P{0,0},P{0,1},P{3,0},P{2,1},P{4,1},P{4,2}}}),
/*  8 */ make({{{2,1},{4,3},{5,3},{6,5}},       {1,3},         4, 4, {P{0,0},P{0,1},P{3,0},P{2,1},P{4,1},P{4,2}}}),
/*  9 */ make({{{2,1},{4,3},{5,3},{6,5}},       {1,3},         2, 2, {P{0,0},P{0,1},P{3,0},P{2,1},P{4,1},P{4,2}}}),
/* 10 */ make({{{2,1},{3,2},{5,4},{6,4}},       {1,4},         3, 3, {P{0,0},P{0,1},P{0,2},P{3,0},P{2,1},P{4,1}}}),
/* 11 */ make({{{2,1},{3,2},{5,4},{6,4}},       {1,4},         6, 6, {P{0,0},P{0,1},P{0,2},P{3,0},P{2,1},P{4,1}}}),
/* 12 */ make({{{2,1},{4,3},{5,3},{6,3}},       {1,3},         2, 2, {P{0,0},P{0,1},P{4,0},P{2,1},P{4,1},P{6,1}}}),
/* 13 */ make({{{2,1},{4,3},{5,3},{6,3}},       {1,3},         6, 6, {P{0,0},P{0,1},P{4,0},P{2,1},P{4,1},P{6,1}}}),
/* 14 */ make({{{2,1},{4,3},{5,4},{6,4}},       {1,3},         6, 6, {P{0,0},P{0,1},P{3,0},P{3,1},P{2,2},P{4,2}}}),
/* 15 */ make({{{2,1},{4,3},{5,4},{6,4}},       {1,3},         2, 2, {P{0,0},P{0,1},P{3,0},P{3,1},P{2,2},P{4,2}}}),
/* 16 */ make({{{2,1},{3,1},{4,3},{5,1},{6,5}}, {1},           6, 6, {P{2,0},P{0,1},P{2,1},P{2,2},P{4,1},P{4,2}}}),
/* 17 */ make({{{2,1},{3,1},{4,3},{5,1},{6,5}}, {1},           2, 2, {P{2,0},P{0,1},P{2,1},P{2,2},P{4,1},P{4,2}}}),
/* 18 */ make({{{2,1},{3,1},{4,1},{5,4},{6,5}}, {1},           3, 3, {P{2,0},P{0,1},P{2,1},P{4,1},P{4,2},P{4,3}}}),
/* 19 */ make({{{2,1},{3,2},{6,4},{6,5}},       {1,4,5},       6, 6, {P{0,0},P{0,1},P{0,2},P{2,0},P{4,0},P{3,1}}}),
/* 20 */ make({{{3,1},{3,2},{5,4},{6,4}},       {1,2,4},       3, 3, {P{0,0},P{2,0},P{1,1},P{4,0},P{3,1},P{5,1}}}),
/* 21 */ make({{{3,1},{3,2},{6,4},{6,5}},       {1,2,4,5},     3, 3, {P{0,0},P{2,0},P{1,1},P{4,0},P{6,0},P{5,1}}}),
/* 22 */ make({{{2,1},{6,3},{6,4},{6,5}},       {1,3,4,5},     6, 6, {P{0,0},P{0,1},P{2,0},P{4,0},P{6,0},P{4,1}}}),
/* 23 */ make({{{3,2},{6,4},{6,5}},             {1,2,4,5},     6, 6, {P{0,0},P{2,0},P{2,1},P{4,0},P{6,0},P{5,1}}}),
/* 24 */ make({{{6,3},{6,4},{6,5}},             {1,2,3,4,5},   6, 6, {P{0,0},P{2,0},P{4,0},P{6,0},P{8,0},P{6,1}}}),
/* 25 */ make({{{6,4},{6,5}},                   {1,2,3,4,5},   6, 6, {P{0,0},P{2,0},P{4,0},P{6,0},P{8,0},P{7,1}}}),
/* 26 */ make({{{3,2},{5,4},{6,4}},             {1,2,4},       6, 6, {P{0,0},P{2,0},P{2,1},P{5,0},P{4,1},P{6,1}}}),
/* 27 */ make({{{3,2},{5,4},{6,4}},             {1,2,4},       3, 3, {P{0,0},P{2,0},P{2,1},P{5,0},P{4,1},P{6,1}}}),
/* 28 */ make({{{2,1},{4,3},{5,4}},             {1,3,6},       5, 5, {P{0,0},P{0,1},P{2,0},P{2,1},P{2,2},P{4,0}}}),
/* 29 */ make({{{4,3},{6,5}},                   {1,2,3,5},     6, 6, {P{0,0},P{2,0},P{4,0},P{4,1},P{6,0},P{6,1}}}),
/* 30 */ make({{{4,3},{5,4}},                   {1,2,3,6},     5, 5, {P{0,0},P{2,0},P{4,0},P{4,1},P{4,2},P{6,0}}}),
/* 31 */ make({{{6,5}},                         {1,2,3,4,5},   6, 6, {P{0,0},P{2,0},P{4,0},P{6,0},P{8,0},P{8,1}}}),
/* 32 */ make({{},                              {1,2,3,4,5,6}, 6, 6, {P{0,0},P{2,0},P{4,0},P{6,0},P{8,0},P{10,0}}}),
};
// clang-format on

constexpr std::array<int, kAlgorithmCount> kChartCarrierCounts{
    2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 3, 3, 4, 4, 4, 5, 5, 3, 3, 3, 4, 4, 5, 6};
constexpr std::array<int, kAlgorithmCount> kChartFeedbackOperators{
    6, 2, 6, 6, 6, 6, 6, 4, 2, 3, 6, 2, 6, 6, 2, 6, 2, 3, 6, 3, 3, 6, 6, 6, 6, 6, 3, 5, 6, 5, 6, 6};

constexpr bool tableAgreesWithCharts() {
    for (std::size_t i = 0; i < kAlgorithms.size(); ++i) {
        const Algorithm& a = kAlgorithms[i];
        if (a.carrierCount() != kChartCarrierCounts[i]) return false;
        if (a.feedbackOperator != kChartFeedbackOperators[i]) return false;
        if (a.feedbackSource > a.feedbackOperator || a.feedbackSource < 1) return false;
        bool modulates[7]{};
        for (int k = 0; k < a.lineCount; ++k) {
            const Modulation& m = a.lines[static_cast<std::size_t>(k)];
            if (m.to < 1 || m.from <= m.to || m.from > 6) return false;
            modulates[m.from] = true;
        }
        for (int op = 1; op <= 6; ++op) {
            if (a.isCarrier(op) == modulates[op]) return false;
            // Carriers sit on the bottom row, and only carriers do.
            if ((a.places[static_cast<std::size_t>(op - 1)].row == 0) != a.isCarrier(op))
                return false;
        }
    }
    return true;
}
static_assert(tableAgreesWithCharts());

}  // namespace

const Algorithm& algorithm(int number) {
    if (number < 1 || number > kAlgorithmCount) throw std::out_of_range("algorithm number");
    return kAlgorithms[static_cast<std::size_t>(number - 1)];
}

const std::array<Algorithm, kAlgorithmCount>& algorithmTable() {
    return kAlgorithms;
}

}  // namespace voxtrail
