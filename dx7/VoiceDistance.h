// How far apart two voices are in the DX7's own terms: over the 145 voice parameters diff
// compares (the name aside), each read as the synthesizer gets it, how many differ
// (changes) and by how much (distance).
#pragma once

#include "PackedVoice.h"
#include "VoiceSound.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace voxtrail {

inline constexpr int kComparedParameterCount = kOperatorCount * 21 + 19;  // 145

//! One voice parameter: a field of operator op (1..6), or of the whole voice (op 0).
struct VoiceParameter {
    Field field;
    int op;
};

//! The 145 parameters in diff's order: operators 1 to 6, each in field order, then the
//! voice's fields.
extern const std::array<VoiceParameter, kComparedParameterCount> kComparedParameters;

//! Each parameter's value as the synthesizer gets it (sentField), in kComparedParameters' order.
using ParameterValues = std::array<std::uint8_t, kComparedParameterCount>;
ParameterValues parameterValues(const PackedVoice& voice);

//! How a change of a field counts in the distance.
enum class ChangeWeight : std::uint8_t {
    Graded,  //!< a value on a scale: the change over the field's range (OL 99 -> 98: 0.01)
    Kind,    //!< a value that picks a kind (algorithm, wave, curve, mode, switch): 1
};
ChangeWeight changeWeight(Field field);

//! The distance is counted in whole parts of this: every field's range divides it, so that
//! equal sums are equal whatever the order they were added in.
inline constexpr std::int64_t kDistanceParts = 16 * 9 * 5 * 7 * 11 * 31;  // 1,718,640

struct VoiceDistance {
    int changes = 0;         //!< parameters that differ: the lines of diff, the name aside
    std::int64_t parts = 0;  //!< the distance in parts of kDistanceParts
    //! Each graded change over its field's range, 1 for a kind's.
    double distance() const { return static_cast<double>(parts) / kDistanceParts; }
    friend bool operator==(const VoiceDistance&, const VoiceDistance&) = default;
};

VoiceDistance voiceDistance(const PackedVoice& a, const PackedVoice& b);
VoiceDistance voiceDistance(const ParameterValues& a, const ParameterValues& b);

//! Distances from one voice to many (an archive's), with what is made once for it: the bytes
//! that each hold one parameter of range 99 (most of them) are compared as steps apart, all
//! at once; for each other byte, a table gives what each of its values adds.
class DistanceFrom {
public:
    explicit DistanceFrom(const PackedVoice& from);
    VoiceDistance to(const PackedVoice& voice) const {
        // Over whole bytes: a loop the compiler makes into a few vector instructions (a third
        // less time than a look-up a byte).
        int steps = 0;
        int differ = 0;
        for (std::size_t i = 0; i < voice.bytes.size(); ++i) {
            const int d = (voice.bytes[i] & m_plainBits[i]) - m_plain[i];
            steps += d < 0 ? -d : d;
            differ += d != 0 ? 1 : 0;
        }
        std::uint64_t sum = 0;
        for (const Shared& s : m_shared) sum += s.share[voice.bytes[s.byte]];
        return {differ + static_cast<int>(sum >> kChangesShift),
                steps * kPlainStep +
                    static_cast<std::int64_t>(sum & ((std::uint64_t{1} << kChangesShift) - 1))};
    }

private:
    static constexpr std::int64_t kPlainStep = kDistanceParts / 99;
    std::array<std::uint8_t, kVoiceSize> m_plainBits{};  // 0x7F where a byte is plain
    std::array<std::uint8_t, kVoiceSize> m_plain{};      // the voice's own plain bytes
    // A byte's share: its changes above this bit, its parts below.
    static constexpr int kChangesShift = 40;
    struct Shared {
        std::size_t byte;
        std::array<std::uint64_t, 256> share;
    };
    std::vector<Shared> m_shared;
};

//! The changes alone, between two sounds (voiceSound): the same count as voiceDistance's
//! for the voices they come from.
int soundChanges(const VoiceSound& a, const VoiceSound& b);

//! The distance as printed: two decimals ("1.02"); a change never shows as "0.00".
std::string distanceNumber(double distance);

//! "changes 3, distance 1.02", as diff ends.
std::string distanceText(const VoiceDistance& d);

}  // namespace voxtrail
