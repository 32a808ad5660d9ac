// Label tables and the frequency computation; see Labels.h.
#include "Labels.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace voxtrail {
namespace {

// Indexed by semitone above C, so both note labels can use a code's remainder by 12 directly.
constexpr std::array<std::string_view, 12> kNoteNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B"};
constexpr std::array<std::string_view, 4> kCurveTexts{"-LIN", "-EXP", "+EXP", "+LIN"};
// The index is the DT code: 7 is the centre, and the four-bit field's code 15 has no text.
constexpr std::array<std::string_view, 15> kDetuneTexts{"-7", "-6", "-5", "-4", "-3",
                                                        "-2", "-1", " 0", "+1", "+2",
                                                        "+3", "+4", "+5", "+6", "+7"};
// LFO_WAVE is a three-bit field, so codes 6 and 7 can arrive and find no text here.
constexpr std::array<std::string_view, 6> kLfoWaveTexts{"TRIANG", "SAW DN", "SAW UP",
                                                        "SQUARE", "SINE  ", "S/HOLD"};
constexpr std::string_view kRatioUnit = "RATIO";
constexpr std::string_view kFixedUnit = "HZ   ";
constexpr int kBreakpointCodes = 100;  // BKPT 0..99 have a text
constexpr int kTransposeCodes = 49;    // TRANSPOSE 0..48 have a text

// Decade factor and printf conversion by frequencyFormat.
struct FrequencyFormat {
    double decade;
    const char* conversion;
};
// Decimals drop as the decade grows, which keeps the text five wide: FINE 99 gives 9.772, 97.72,
// 977.2 or " 9772".
constexpr std::array<FrequencyFormat, 5> kFrequencyFormats{{
    {0.0, "%5.2f"},     // ratio
    {1.0, "%5.3f"},     // fixed, COARSE mod 4 = 0
    {10.0, "%5.2f"},    // 1
    {100.0, "%5.1f"},   // 2
    {1000.0, "%5.0f"},  // 3
}};

// Pads short text and would cut longer text, so the result is exactly width characters.
std::string leftAligned(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// A null result means the code has no text; the callers then skip the assignment, which keeps the
// label's earlier text.
const std::string_view* lookup(const auto& table, int code) {
    if (code < 0 || static_cast<std::size_t>(code) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(code)];
}

}  // namespace

float fineFactorOf(int fine) {
    return static_cast<float>(fine * 0.01);
}

// Each branch sets only its own value and leaves the other from an earlier operator;
// frequencyFormat records which one is current.
void Labels::computeFrequency(const DecodedFields& d) {
    const double fine = d.fineFactor;  // widened unchanged
    if (d.MODE == 0) {
        unitLabel = kRatioUnit;
        // COARSE 0 stands for one half: with FINE 50 the ratio is 1.5 * 0.5 = 0.75.
        const double m = d.COARSE == 0 ? 0.5 : d.COARSE;
        ratioValue = static_cast<float>((1.0 + fine) * m);
        frequencyFormat = 0;
    } else {
        unitLabel = kFixedUnit;
        // Only COARSE's low two bits count here: COARSE 5 gives k = 1, and FINE 50 then gives
        // 10^0.5 * 10, about 31.62.
        const int k = d.COARSE % 4;
        const double decade = kFrequencyFormats[static_cast<std::size_t>(k + 1)].decade;
        fixedFrequency = static_cast<float>(std::pow(10.0, fine) * decade);
        frequencyFormat = k + 1;
    }
}

void Labels::makeBreakpointLabel(const DecodedFields& d) {
    if (d.BKPT < 0 || d.BKPT >= kBreakpointCodes) return;
    // Code 0 is A-1, hence the 9 semitones added: BKPT 39 becomes 48, remainder 0, octave 48 / 12
    // - 1 = 3, so "C3  ".
    const int n = d.BKPT + 9;
    breakpointLabel = leftAligned(std::string(kNoteNames[static_cast<std::size_t>(n % 12)]) +
                                      std::to_string(n / 12 - 1),
                                  4);
}

void Labels::makeCurveLabels(const DecodedFields& d) {
    if (const auto* text = lookup(kCurveTexts, d.LC)) leftCurveLabel = *text;
    if (const auto* text = lookup(kCurveTexts, d.RC)) rightCurveLabel = *text;
}

void Labels::makeDetuneLabel(const DecodedFields& d) {
    if (const auto* text = lookup(kDetuneTexts, d.DT)) detuneLabel = *text;
}

void Labels::makeTransposeLabel(const DecodedFields& d) {
    if (d.TRANSPOSE < 0 || d.TRANSPOSE >= kTransposeCodes) return;
    const int t = d.TRANSPOSE;
    // TRANSPOSE 0 is C1 and 24 is C3; the longest text, such as "C#1", just fills the three
    // places.
    transposeLabel = leftAligned(
        std::string(kNoteNames[static_cast<std::size_t>(t % 12)]) + std::to_string(t / 12 + 1), 3);
}

void Labels::makeLfoWaveLabel(const DecodedFields& d) {
    if (const auto* text = lookup(kLfoWaveTexts, d.LFO_WAVE)) lfoWaveLabel = *text;
}

void Labels::setOscKeySyncLabel(int oks) {
    // Unlike the table labels, this one is overwritten on every call, since any value but 1 reads
    // as off.
    oscKeySyncLabel = oks == 1 ? "ON " : "OFF";
}

void Labels::setLfoSyncLabel(int lfoSync) {
    lfoSyncLabel = lfoSync == 1 ? "ON " : "OFF";
}

std::string Labels::frequencyText() const {
    // frequencyFormat is a public member, so at() throws on an index outside the table.
    const auto& format = kFrequencyFormats.at(static_cast<std::size_t>(frequencyFormat));
    const double value = frequencyFormat == 0 ? ratioValue : fixedFrequency;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format.conversion, value);
    return buffer;
}

}  // namespace voxtrail
