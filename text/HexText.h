// Bytes as people read them in messages and findings: "0x1B" for one, "F0 43 00" for
// several. One spelling for every place that shows bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace voxtrail {

//! Two upper-case hex digits: "0A", "F7".
inline void appendHexPair(std::string& out, std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
}

//! The same as a string of its own.
inline std::string hexPair(std::uint8_t b) {
    std::string text;
    appendHexPair(text, b);
    return text;
}

//! "0x" and at least two upper-case hex digits: "0x0A", "0xF7".
inline std::string hexByte(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

//! Upper-case hex pairs, one blank between them: "F0 43 00".
inline std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        appendHexPair(text, b);
    }
    return text;
}

}  // namespace voxtrail
