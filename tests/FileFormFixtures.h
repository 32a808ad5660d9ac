// Files of DX7 voices in the forms owners' archives hold, made from made-up voices:
// banks, single voices, raw voice data, other Yamaha blocks, Standard MIDI files.
#pragma once

#include "BankFixtures.h"
#include "VoiceDump.h"

#include <string>
#include <vector>

namespace voxtrail::test::forms {

inline PackedVoice voiceNo(int k) {
    return test::voiceNamed("VOICE " + std::to_string(k));
}

// Bank k: voices 32k+1 .. 32k+32, so that every voice of a made-up file is its own.
inline test::Bytes bankNo(int k, int channel = 1) {
    std::vector<PackedVoice> voices;
    for (int i = 1; i <= 32; ++i) voices.push_back(voiceNo(32 * k + i));
    return test::soundBank(voices, channel);
}

inline test::Bytes singleNo(int k) {
    const auto data = voiceDumpData(voiceNo(k));
    return test::dumpOf({0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B},
                        test::Bytes(data.begin(), data.end()));
}

inline test::Bytes rawOf(const test::Bytes& bank) {
    return test::Bytes(bank.begin() + 6, bank.begin() + 6 + 4096);
}

template <class T>
inline std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline test::Bytes text(const std::string& s) {
    return test::Bytes(s.begin(), s.end());
}

inline test::Bytes otherForm(std::uint8_t format, std::uint8_t high, std::uint8_t low,
                             std::size_t size) {
    return test::dumpOf({0xF0, 0x43, 0x00, format, high, low}, test::Bytes(size, 0x11));
}

inline test::Bytes universal(const std::string& format, std::size_t dataSize) {
    test::Bytes data = text(format) + test::Bytes(dataSize, 0x22);
    const auto count = static_cast<int>(data.size());
    return test::dumpOf({0xF0, 0x43, 0x00, 0x7E, static_cast<std::uint8_t>(count >> 7),
                         static_cast<std::uint8_t>(count & 0x7F)},
                        data);
}

// A variable-length number of a MIDI file.
inline test::Bytes varLength(std::size_t n) {
    test::Bytes out{static_cast<std::uint8_t>(n & 0x7F)};
    while ((n >>= 7) != 0) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (n & 0x7F)));
    return out;
}

// A format-0 MIDI file of one track holding these events (delta time 0 each).
inline test::Bytes midiFile(const std::vector<test::Bytes>& events) {
    test::Bytes track;
    for (const test::Bytes& e : events) track = track + test::Bytes{0x00} + e;
    track = track + test::Bytes{0x00, 0xFF, 0x2F, 0x00};
    const auto n = track.size();
    return text("MThd") + test::Bytes{0, 0, 0, 6, 0, 0, 0, 1, 0, 96} + text("MTrk") +
           test::Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)} +
           track;
}

// A system-exclusive message as MIDI file events: F0 with its first piece, then F7
// continuation packets, cut at the given places.
inline std::vector<test::Bytes> sysexEvents(const test::Bytes& message,
                                            std::vector<std::size_t> cuts) {
    std::vector<test::Bytes> events;
    std::size_t from = 1;
    cuts.push_back(message.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const test::Bytes piece(message.begin() + static_cast<long>(from),
                                message.begin() + static_cast<long>(cuts[i]));
        events.push_back(test::Bytes{static_cast<std::uint8_t>(i == 0 ? 0xF0 : 0xF7)} +
                         varLength(piece.size()) + piece);
        from = cuts[i];
    }
    return events;
}

inline test::Bytes withChecksum(test::Bytes dump, std::uint8_t checksum) {
    dump[dump.size() - 2] = checksum;
    return dump;
}

inline test::Bytes cutShort(const test::Bytes& dump, std::size_t size) {
    return test::Bytes(dump.begin(), dump.begin() + static_cast<long>(size));
}

}  // namespace voxtrail::test::forms
