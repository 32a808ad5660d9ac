// Pieces the headless commands share: loading a voice, the report, terminal-safe names.
#pragma once

#include "BankReader.h"
#include "ParameterChange.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail::app {

//! The BANK and N arguments of the commands that work on one voice of a bank.
struct VoiceArguments {
    std::string bankPath;
    int patchNumber = 0;
};
void addVoiceArguments(CLI::App& command, VoiceArguments& args);

//! A number given on the command line: decimal digits only, leading zeros allowed
//! ("010" is 10), from min to max; nothing else ("0x4", "4.0", "+4", " 4", "").
std::optional<long long> parseDecimal(std::string_view text, long long min, long long max);

//! The check for a numeric option or argument named what: refuses anything parseDecimal
//! refuses, with "what must be a whole number from min to max" (a usage error), and hands
//! CLI11 the value in plain decimal, so that its own reading (octal, hex) never applies.
CLI::Validator decimalNumber(std::string what, long long min, long long max);

//! One line on stderr: "voxtrail: " and text, shown as displayName shows it.
void printError(std::string_view text);

//! Tells on stderr that a file could not be opened: the program's text, then path and reason.
void reportOpenFailure(std::string_view text, std::string_view path, std::string_view reason);

//! A name for standard error: printable ASCII as is, 0x80..0xFF as the Latin-1 character
//! in UTF-8, other bytes as \xNN, so no control byte reaches a terminal; when standard error
//! is a terminal, 0x80..0x9F (C1 controls there) as \xNN too.
std::string displayName(std::string_view bytes);

//! The same for standard output, escaping 0x80..0x9F when it is a terminal.
std::string displayNameOut(std::string_view bytes);

//! Text for a terminal: as displayName on one, but CR, LF and TAB pass as they are.
std::string displayText(std::string_view bytes);

//! Writes bytes to standard output. On failure the first reason is kept for
//! finishStandardOutput, and false is returned.
bool writeStandardOutput(std::string_view bytes);

//! Flushes standard output; when anything written to it was lost, says
//! "cannot write standard output: REASON" on stderr and returns false.
[[nodiscard]] bool finishStandardOutput();

//! Voice n of a bank, or nothing after telling why on stderr.
std::optional<PackedVoice> loadVoice(const std::string& bankPath, int n);

//! The 155 messages of a voice in send order, without waits.
std::vector<ParameterChange> voiceMessages(const PackedVoice& voice);

//! The report a send of this voice writes.
std::string voiceReportText(const std::string& bankPath, int patchNumber, const PackedVoice& voice);

//! The 32-voice dump of a whole bank on channel, from the bank read once and checked: its
//! findings on stderr, and nothing (after saying why) when it cannot be read or is not
//! sound and force is not given. action: what would be done ("sent", "written").
std::optional<std::vector<std::uint8_t>> checkedBankDump(const std::string& path, int channel,
                                                         bool force, std::string_view action);

//! Writes text as the whole of path (see FileWriter.h), never into the bank being read,
//! or tells why not on stderr; false on failure.
[[nodiscard]] bool writeWholeFile(const std::string& path, const std::string& text,
                                  const std::string& bankPath);

}  // namespace voxtrail::app
