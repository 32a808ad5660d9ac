// What makes two packed voices sound the same: the 118 bytes before the name, without
// the bits the DX7 does not use. Copies of a voice often differ only there.
#pragma once

#include "PackedVoice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace voxtrail {

inline constexpr int kSoundSize = kNameOffset;  // 118

//! The bits of each byte before the name that the DX7 uses; the 8th bit never reaches
//! it (a dump carries 7 bits a byte).
constexpr std::array<std::uint8_t, kSoundSize> soundMask() {
    std::array<std::uint8_t, kSoundSize> mask{};
    for (std::uint8_t& m : mask) m = 0x7F;
    struct Unused {
        bool inOperator;
        int offset;
        std::uint8_t usedBits;
    };
    // clang-format off
    constexpr Unused kUnused[] = {
        {true,   11, 0x0F},  // bits 4-6: beside the two curves
        {true,   13, 0x1F},  // bits 5-6: beside AMS and KVS
        {true,   15, 0x3F},  // bit 6: beside MODE and COARSE
        {false, 110, 0x1F},  // bits 5-6: beside ALG
        {false, 111, 0x0F},  // bits 4-6: beside FDBK and OKS
    };
    // clang-format on
    for (const Unused& u : kUnused) {
        if (!u.inOperator) {
            mask[static_cast<std::size_t>(u.offset)] = u.usedBits;
            continue;
        }
        for (int op = 1; op <= kOperatorCount; ++op)
            mask[static_cast<std::size_t>(operatorBlockStart(op) + u.offset)] = u.usedBits;
    }
    return mask;
}

inline constexpr std::array<std::uint8_t, kSoundSize> kSoundMask = soundMask();

//! The voice's sound: its bytes before the name with the unused bits cleared.
using VoiceSound = std::array<std::uint8_t, kSoundSize>;

//! The voice's bytes from `at` to `at` + 8, the unused bits cleared, as one word. A sound
//! is taken a word at a time from 0, and its last eight bytes as a word of their own
//! (overlapping the one before: 118 is no multiple of eight).
inline std::uint64_t maskedSoundWord(const PackedVoice& voice, std::size_t at) {
    std::uint64_t v = 0;
    std::uint64_t m = 0;
    std::memcpy(&v, voice.bytes.data() + at, 8);
    std::memcpy(&m, kSoundMask.data() + at, 8);
    return v & m;
}

//! A sound read a word at a time: its 14 whole words, then its last eight bytes as a word
//! of their own (the first two of them already read in the word before).
inline constexpr std::size_t kSoundWords = kSoundSize / 8 + 1;

//! Where word w of a sound starts.
constexpr std::size_t soundWordStart(std::size_t w) {
    return w + 1 < kSoundWords ? w * 8 : kSoundSize - 8;
}

//! Whether byte j of word w is read there for the first time.
constexpr bool firstReadIn(std::size_t w, std::size_t j) {
    return soundWordStart(w) + j >= w * 8;
}

//! Word w of a sound.
inline std::uint64_t soundWord(const VoiceSound& sound, std::size_t w) {
    std::uint64_t v = 0;
    std::memcpy(&v, sound.data() + soundWordStart(w), 8);
    return v;
}

//! The voice's sound, written where it is kept, a word at a time: made on the stack byte
//! by byte and copied, a sound is read back before its bytes have all been stored, which
//! stalls the processor.
inline void writeVoiceSound(const PackedVoice& voice, VoiceSound& into) {
    auto put = [&](std::size_t at) {
        const std::uint64_t w = maskedSoundWord(voice, at);
        std::memcpy(into.data() + at, &w, 8);
    };
    for (std::size_t at = 0; at + 8 <= into.size(); at += 8) put(at);
    put(into.size() - 8);
}

inline VoiceSound voiceSound(const PackedVoice& voice) {
    VoiceSound sound;
    writeVoiceSound(voice, sound);
    return sound;
}

//! A 64-bit hash of a voice's sound, without making the sound first: the masked bytes
//! taken eight at a time in two independent lanes joined at the end (the last eight bytes
//! as a word of their own, overlapping the one before), so that hashing 200,000 voices
//! costs little.
inline std::uint64_t soundHash(const PackedVoice& voice) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    constexpr std::size_t kWords = kSoundSize / 8;  // 14 whole words, and 6 bytes more
    static_assert(kWords % 2 == 0, "the lanes take the whole words in pairs");
    auto mix = [](std::uint64_t h, std::uint64_t w) {
        h = (h ^ w) * kMultiplier;
        return h ^ (h >> 29);
    };
    std::uint64_t a = 0;
    std::uint64_t b = 0x2545F4914F6CDD1Dull;
    for (std::size_t i = 0; i < kWords; i += 2) {
        a = mix(a, maskedSoundWord(voice, i * 8));
        b = mix(b, maskedSoundWord(voice, i * 8 + 8));
    }
    a = mix(a, maskedSoundWord(voice, kSoundSize - 8));
    const std::uint64_t h = mix(a, b);
    return h ^ (h >> 32);
}

//! Whether a voice has a given sound (compared eight bytes at a time, as it was written).
inline bool hasSound(const PackedVoice& voice, const VoiceSound& sound) {
    auto same = [&](std::size_t at) {
        std::uint64_t s = 0;
        std::memcpy(&s, sound.data() + at, 8);
        return maskedSoundWord(voice, at) == s;
    };
    for (std::size_t at = 0; at + 8 <= sound.size(); at += 8)
        if (!same(at)) return false;
    return same(sound.size() - 8);
}

//! Whether two voices have the same sound.
inline bool sameSound(const PackedVoice& a, const PackedVoice& b) {
    for (std::size_t w = 0; w < kSoundWords; ++w)
        if (maskedSoundWord(a, soundWordStart(w)) != maskedSoundWord(b, soundWordStart(w))) return false;
    return true;
}

}  // namespace voxtrail
