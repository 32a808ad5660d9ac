// The DX7's algorithm charts written out by hand for tests, apart from the program's table:
// each algorithm's carriers and the operator its feedback loop enters.
#pragma once

namespace voxtrail::test {

struct Chart {
    const char* carriers;
    int feedback;
};

// clang-format off
inline constexpr Chart kCharts[32] = {
    {"13", 6},   {"13", 2},   {"14", 6},   {"14", 6},   {"135", 6},  {"135", 6},
    {"13", 6},   {"13", 4},   {"13", 2},   {"14", 3},   {"14", 6},   {"13", 2},
    {"13", 6},   {"13", 6},   {"13", 2},   {"1", 6},    {"1", 2},    {"1", 3},
    {"145", 6},  {"124", 3},  {"1245", 3}, {"1345", 6}, {"1245", 6}, {"12345", 6},
    {"12345", 6},{"124", 6},  {"124", 3},  {"136", 5},  {"1235", 6}, {"1236", 5},
    {"12345", 6},{"123456", 6},
};
// clang-format on

}  // namespace voxtrail::test
