// Bank and dump bytes built in the tests, independently of the program's own builders.
#pragma once

#include "PackedVoice.h"
#include "TestFiles.h"
#include "VoiceFixtures.h"

#include <vector>

namespace voxtrail::test {

//! Two's complement of the sum, low 7 bits, written out the long way.
inline std::uint8_t sumToZero(const Bytes& data) {
    unsigned sum = 0;
    for (std::uint8_t b : data) sum += b;
    return static_cast<std::uint8_t>((128 - sum % 128) % 128);
}

//! header, data, the data's checksum, F7.
inline Bytes dumpOf(std::initializer_list<std::uint8_t> header, const Bytes& data) {
    // Filled in place: GCC 12 warns falsely about inserting into a vector made from a list.
    Bytes dump(header.size() + data.size() + 2);
    std::copy(header.begin(), header.end(), dump.begin());
    std::copy(data.begin(), data.end(), dump.begin() + static_cast<long>(header.size()));
    dump[dump.size() - 2] = sumToZero(data);
    dump[dump.size() - 1] = 0xF7;
    return dump;
}

//! A well-formed 32-voice dump (4104 bytes) whose voice k is voices[k % size].
inline Bytes soundBank(const std::vector<PackedVoice>& voices, int channel = 1) {
    Bytes data;
    for (std::size_t k = 0; k < 32; ++k) {
        const auto& v = voices[k % voices.size()].bytes;
        data.insert(data.end(), v.begin(), v.end());
    }
    return dumpOf({0xF0, 0x43, static_cast<std::uint8_t>(channel - 1), 0x09, 0x20, 0x00}, data);
}

inline PackedVoice voiceNamed(std::string_view name) {
    PackedVoice v = workedVoice();
    setName(v, name);
    return v;
}

}  // namespace voxtrail::test
