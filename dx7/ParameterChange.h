// The DX7 voice parameter-change system-exclusive message, on a MIDI channel (1 by default).
#pragma once

#include <array>
#include <cstdint>

namespace voxtrail {

inline constexpr int kParameterCount = 155;
inline constexpr int kMessageSize = 7;
using MessageBytes = std::array<std::uint8_t, kMessageSize>;

struct ParameterChange {
    std::uint8_t changeGroup = 0;      // bit 7 of the parameter number
    std::uint8_t changeParameter = 0;  // its low 7 bits
    std::uint8_t changeValue = 0;
    std::uint8_t channel = 1;  // 1..16; travels in the low nibble of byte 3

    //! The message for parameter number n (0..154) carrying value.
    static constexpr ParameterChange forParameter(int n, std::uint8_t value) {
        return {static_cast<std::uint8_t>(n >> 7), static_cast<std::uint8_t>(n & 0x7F), value};
    }
    constexpr int parameterNumber() const { return changeGroup * 128 + changeParameter; }

    //! F0 43 1n group parameter value F7; the three bytes go in unchanged.
    constexpr MessageBytes bytes() const {
        const auto status = static_cast<std::uint8_t>(0x10 | ((channel - 1) & 0x0F));
        return {0xF0, 0x43, status, changeGroup, changeParameter, changeValue, 0xF7};
    }
    friend constexpr bool operator==(const ParameterChange&, const ParameterChange&) = default;
};

}  // namespace voxtrail
