// The DX7 voice parameter-change system-exclusive message, on MIDI channel 1.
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

    //! The message for parameter number n (0..154) carrying value.
    static constexpr ParameterChange forParameter(int n, std::uint8_t value) {
        return {static_cast<std::uint8_t>(n >> 7), static_cast<std::uint8_t>(n & 0x7F), value};
    }
    constexpr int parameterNumber() const { return changeGroup * 128 + changeParameter; }

    //! F0 43 10 group parameter value F7; the three bytes go in unchanged.
    constexpr MessageBytes bytes() const {
        return {0xF0, 0x43, 0x10, changeGroup, changeParameter, changeValue, 0xF7};
    }
    friend constexpr bool operator==(const ParameterChange&, const ParameterChange&) = default;
};

//! Where sendVoice hands each message.
class ParameterSink {
public:
    virtual ~ParameterSink() = default;
    virtual void sendParameter(const ParameterChange& message) = 0;
};

}  // namespace voxtrail
