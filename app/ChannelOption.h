// The --channel option: a MIDI channel from 1 to 16, read as decimal digits only, so
// that "010" is 10 and "0x4", "+4" and "4.0" are refused.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace voxtrail::app {

//! text as a number if it is decimal digits only and within [low, high].
inline std::optional<int> parseWholeNumber(std::string_view text, int low, int high) {
    if (text.empty()) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > high) return std::nullopt;  // also stops long inputs from overflowing
    }
    if (value < low) return std::nullopt;
    return static_cast<int>(value);
}

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 16;

//! Adds --channel C to command; the text lands in text, checked while parsing.
inline CLI::Option* addChannelOption(CLI::App& command, std::string& text) {
    // CLI11 would read "010" as octal: the option stays a string and is read here.
    CLI::Validator wholeChannel(
        [](std::string& value) -> std::string {
            return parseWholeNumber(value, kFirstChannel, kLastChannel)
                       ? std::string()
                       : std::string("C must be a whole number from 1 to 16");
        },
        "1..16");
    return command.add_option("--channel", text, "MIDI channel C, 1 to 16 (default 1)")
        ->type_name("C")
        ->check(wholeChannel);
}

//! The channel the option gave, or channel 1 when it was not given.
inline int channelFromOption(const std::string& text) {
    return text.empty()
               ? kFirstChannel
               : parseWholeNumber(text, kFirstChannel, kLastChannel).value_or(kFirstChannel);
}

}  // namespace voxtrail::app
