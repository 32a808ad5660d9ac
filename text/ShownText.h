// Bytes as readable text: printable ASCII as it is, bytes from 0x80 read as Latin-1 (in
// UTF-8), anything else as \xNN. One rule for names and paths wherever they are shown.
#pragma once

#include "HexText.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace voxtrail {

//! The Latin-1 character b (0x80..0xFF) in UTF-8: two bytes.
inline void appendLatin1(std::string& out, unsigned char b) {
    out += static_cast<char>(0xC0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3F));
}

struct ShownTextRule {
    //! CR, LF and TAB pass as they are (text for a terminal), else they are \xNN.
    bool keepLineBreaks = false;
    //! 0x80..0x9F as \xNN too: terminals obey U+0080..U+009F as controls (U+009B is CSI).
    bool escapeC1 = false;
};

//! bytes shown by rule: printable ASCII as it is, 0x80..0xFF as their Latin-1 characters,
//! other bytes (and what the rule asks for) as \xNN.
inline std::string shownText(std::string_view bytes, ShownTextRule rule = {}) {
    // Most names and paths are printable ASCII already, and show as they are.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 0x20 && b <= 0x7E) ||
            (rule.keepLineBreaks && (c == '\r' || c == '\n' || c == '\t'))) {
            out += c;
        } else if (b >= 0x80 && !(rule.escapeC1 && b <= 0x9F)) {
            appendLatin1(out, b);
        } else {
            out += "\\x";
            appendHexPair(out, b);
        }
    }
    return out;
}

}  // namespace voxtrail
