// Pieces the headless commands share: loading a voice, the report, terminal-safe names.
#pragma once

#include "BankReader.h"
#include "ParameterChange.h"
#include "VoiceSource.h"

#include <CLI/CLI.hpp>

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

//! A name for the terminal: printable ASCII as is, 0x80..0xFF as the Latin-1 character in
//! UTF-8, other bytes as \xNN, so no control byte reaches the terminal.
std::string displayName(std::string_view bytes);

//! Text for the terminal: as displayName, but CR, LF and TAB pass as they are.
std::string displayText(std::string_view bytes);

//! Writes bytes to standard output. On failure the first reason is kept for
//! finishStandardOutput, and false is returned.
bool writeStandardOutput(std::string_view bytes);

//! Flushes standard output; when anything written to it was lost, says
//! "cannot write standard output: REASON" on stderr and returns false.
[[nodiscard]] bool finishStandardOutput();

//! A file of voices read once, or nothing after telling why on stderr.
std::optional<VoiceSource> loadVoiceSource(const std::string& path);

//! A line on stderr when a file holds no DX7 voices but other known data: what it is.
void warnAboutVoices(const std::string& path, const VoiceSource& source);

//! Why a file's voices are not sent or dumped as one bank: "PATH: 2 banks of DX7 voices
//! (64 voices): not exactly one bank; voxtrail convert makes clean banks of its voices".
std::string notOneBank(const std::string& path, const VoiceSource& source);

//! Voice n of a file as the reading rule numbers them, or nothing after telling why on
//! stderr. A number beyond the file's voices is a usage error (thrown, as CLI11 does).
std::optional<PackedVoice> loadVoice(const std::string& bankPath, int n);

//! The 155 messages of a voice in send order, without waits.
std::vector<ParameterChange> voiceMessages(const PackedVoice& voice);

//! The report a send of this voice writes.
std::string voiceReportText(const std::string& bankPath, int patchNumber, const PackedVoice& voice);

//! Writes text as the whole of path (see FileWriter.h), never into the bank being read,
//! or tells why not on stderr; false on failure.
[[nodiscard]] bool writeWholeFile(const std::string& path, const std::string& text,
                                  const std::string& bankPath);

}  // namespace voxtrail::app
