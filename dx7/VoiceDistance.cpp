// The distance between two voices; see VoiceDistance.h.
#include "VoiceDistance.h"

#include "FieldRanges.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace voxtrail {
namespace {

// How a change of each field counts, in the order of the Field enum.
// clang-format off
constexpr std::array<ChangeWeight, kFieldCount> kFieldWeight{
    ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded,  // R1-R4
    ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded,  // L1-L4
    ChangeWeight::Graded,                        // BKPT
    ChangeWeight::Graded, ChangeWeight::Graded,  // LD, RD
    ChangeWeight::Kind, ChangeWeight::Kind,      // LC, RC: the curves
    ChangeWeight::Graded,                        // KRS
    ChangeWeight::Graded,                        // DT
    ChangeWeight::Graded,                        // AMS
    ChangeWeight::Graded,                        // KVS
    ChangeWeight::Graded,                        // OL
    ChangeWeight::Kind,                          // MODE: ratio or fixed
    ChangeWeight::Graded, ChangeWeight::Graded,  // COARSE, FINE
    ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded,  // PR1-PR4
    ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded,  // PL1-PL4
    ChangeWeight::Kind,                          // ALG
    ChangeWeight::Graded,                        // FDBK
    ChangeWeight::Kind,                          // OKS
    ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded, ChangeWeight::Graded,  // LFO
    ChangeWeight::Kind,                          // LFO_SYNC
    ChangeWeight::Kind,                          // LFO_WAVE
    ChangeWeight::Graded,                        // PMS
    ChangeWeight::Graded,                        // TRANSPOSE
};
// clang-format on

constexpr std::array<VoiceParameter, kComparedParameterCount> listParameters() {
    std::array<VoiceParameter, kComparedParameterCount> list{};
    std::size_t k = 0;
    for (int op = 1; op <= kOperatorCount; ++op)
        for (const FieldInfo& info : kFieldTable)
            if (info.inOperator) list[k++] = {info.field, op};
    for (const FieldInfo& info : kFieldTable)
        if (!info.inOperator) list[k++] = {info.field, 0};
    return list;
}

// Where each parameter lives and what a step of it weighs, made once from the tables.
struct Place {
    std::uint8_t byte;
    std::uint8_t mask;  // the bits the synthesizer gets, in place
    std::uint8_t shift;
    std::int64_t perStep;  // parts a step of it adds; a kind's change adds kDistanceParts
    bool kind;
};

constexpr std::array<Place, kComparedParameterCount> listPlaces() {
    constexpr auto parameters = listParameters();
    std::array<Place, kComparedParameterCount> places{};
    for (std::size_t k = 0; k < places.size(); ++k) {
        const VoiceParameter& p = parameters[k];
        const FieldInfo& info = fieldInfo(p.field);
        const auto f = static_cast<std::size_t>(p.field);
        places[k] = {static_cast<std::uint8_t>(fieldByte(p.field, p.op)),
                     static_cast<std::uint8_t>(sentMask(p.field) << info.shift),
                     static_cast<std::uint8_t>(info.shift), kDistanceParts / kFieldMaximum[f],
                     kFieldWeight[f] == ChangeWeight::Kind};
    }
    return places;
}

constexpr std::array<Place, kComparedParameterCount> kPlaces = listPlaces();

// The count checks that the table covers every field of every operator and the voice once.
static_assert(kFieldCount == 40 && kComparedParameterCount == 145);

constexpr bool rangesDivideTheParts() {
    for (int maximum : kFieldMaximum)
        if (kDistanceParts % maximum != 0) return false;
    return true;
}
static_assert(rangesDivideTheParts());

// The bits that tell a sound's parameters apart, for soundChanges: each parameter's top
// bit, and its bits below that; by byte, then as the words a sound is read in.
struct ChangeBits {
    std::array<std::uint8_t, kSoundSize> top{};
    std::array<std::uint8_t, kSoundSize> below{};
};

constexpr ChangeBits listChangeBits() {
    ChangeBits bits;
    for (const Place& p : kPlaces) {
        const auto top = static_cast<std::uint8_t>(std::bit_floor(unsigned{p.mask}));
        bits.top[p.byte] |= top;
        bits.below[p.byte] |= static_cast<std::uint8_t>(p.mask & ~top);
    }
    return bits;
}

// A sound keeps exactly its parameters' bits: two sounds are the same when nothing changes.
constexpr bool soundKeepsExactlyTheParameters() {
    constexpr ChangeBits bits = listChangeBits();
    for (std::size_t i = 0; i < kSoundMask.size(); ++i)
        if ((bits.top[i] | bits.below[i]) != kSoundMask[i]) return false;
    return true;
}
static_assert(soundKeepsExactlyTheParameters());

struct ChangeWords {
    std::array<std::uint64_t, kSoundWords> top{};
    std::array<std::uint64_t, kSoundWords> below{};
};

constexpr ChangeWords listChangeWords() {
    constexpr ChangeBits bits = listChangeBits();
    ChangeWords words;
    for (std::size_t w = 0; w < kSoundWords; ++w) {
        std::array<std::uint8_t, 8> top{};
        std::array<std::uint8_t, 8> below{};
        for (std::size_t j = 0; j < 8; ++j) {
            if (!firstReadIn(w, j)) continue;  // counted in the word before
            top[j] = bits.top[soundWordStart(w) + j];
            below[j] = bits.below[soundWordStart(w) + j];
        }
        words.top[w] = std::bit_cast<std::uint64_t>(top);
        words.below[w] = std::bit_cast<std::uint64_t>(below);
    }
    return words;
}

constexpr ChangeWords kChangeWords = listChangeWords();

std::int64_t weighOne(const Place& place, int a, int b) {
    return place.kind ? kDistanceParts : std::abs(a - b) * place.perStep;
}

}  // namespace

const std::array<VoiceParameter, kComparedParameterCount> kComparedParameters = listParameters();

ChangeWeight changeWeight(Field field) { return kFieldWeight[static_cast<std::size_t>(field)]; }

ParameterValues parameterValues(const PackedVoice& voice) {
    ParameterValues values{};
    for (std::size_t k = 0; k < kPlaces.size(); ++k) {
        const Place& p = kPlaces[k];
        values[k] = static_cast<std::uint8_t>((voice.bytes[p.byte] & p.mask) >> p.shift);
    }
    return values;
}

VoiceDistance voiceDistance(const ParameterValues& a, const ParameterValues& b) {
    VoiceDistance d;
    for (std::size_t k = 0; k < kPlaces.size(); ++k) {
        if (a[k] == b[k]) continue;
        ++d.changes;
        d.parts += weighOne(kPlaces[k], a[k], b[k]);
    }
    return d;
}

VoiceDistance voiceDistance(const PackedVoice& a, const PackedVoice& b) {
    VoiceDistance d;
    for (const Place& p : kPlaces) {
        const int x = (a.bytes[p.byte] & p.mask) >> p.shift;
        const int y = (b.bytes[p.byte] & p.mask) >> p.shift;
        if (x == y) continue;
        ++d.changes;
        d.parts += weighOne(p, x, y);
    }
    return d;
}

DistanceFrom::DistanceFrom(const PackedVoice& from) {
    std::array<std::size_t, kNameOffset> sharedAt{};  // a byte's place in m_shared + 1; 0: none
    for (const Place& p : kPlaces) {
        const int mine = (from.bytes[p.byte] & p.mask) >> p.shift;
        if (p.mask == 0x7F && !p.kind && p.perStep == kPlainStep) {
            m_plainBits[p.byte] = 0x7F;
            m_plain[p.byte] = static_cast<std::uint8_t>(mine);
            continue;
        }
        if (sharedAt[p.byte] == 0) {
            m_shared.push_back({p.byte, {}});
            sharedAt[p.byte] = m_shared.size();
        }
        std::array<std::uint64_t, 256>& share = m_shared[sharedAt[p.byte] - 1].share;
        for (int byte = 0; byte < 256; ++byte) {
            const int theirs = (byte & p.mask) >> p.shift;
            if (theirs == mine) continue;
            share[static_cast<std::size_t>(byte)] +=
                (std::uint64_t{1} << kChangesShift) +
                static_cast<std::uint64_t>(weighOne(p, mine, theirs));
        }
    }
}

int soundChanges(const VoiceSound& a, const VoiceSound& b) {
    // In each word, adding a parameter's lower bits to the bits that differ carries into its
    // top bit when any of them is set, and never past it: the top bits left tell which
    // parameters differ.
    int changes = 0;
    for (std::size_t w = 0; w < kSoundWords; ++w) {
        const std::uint64_t differ = soundWord(a, w) ^ soundWord(b, w);
        const std::uint64_t below = kChangeWords.below[w];
        changes += std::popcount((((differ & below) + below) | differ) & kChangeWords.top[w]);
    }
    return changes;
}

std::string distanceNumber(double distance) {
    // The smallest change weighs 1/99: two decimals never round one to nothing.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", distance);
    return text;
}

std::string distanceText(const VoiceDistance& d) {
    return "changes " + std::to_string(d.changes) + ", distance " + distanceNumber(d.distance());
}

}  // namespace voxtrail
