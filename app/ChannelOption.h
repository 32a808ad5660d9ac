// The --channel option: a MIDI channel from 1 to 16, read as decimal digits only, so
// that "010" is 10 and "0x4", "+4" and "4.0" are refused.
#pragma once

#include "CommandSupport.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace voxtrail::app {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 16;

//! Adds --channel C to command; the text lands in text, checked while parsing.
inline CLI::Option* addChannelOption(CLI::App& command, std::string& text) {
    // CLI11 would read "010" as octal: the option stays a string, read as decimal digits.
    return command.add_option("--channel", text, "MIDI channel C, 1 to 16 (default 1)")
        ->type_name("C")
        ->transform(decimalNumber("--channel", kFirstChannel, kLastChannel));
}

//! The channel the option gave, or channel 1 when it was not given.
inline int channelFromOption(const std::string& text) {
    return text.empty()
               ? kFirstChannel
               : static_cast<int>(parseDecimal(text, kFirstChannel, kLastChannel).value_or(kFirstChannel));
}

}  // namespace voxtrail::app
