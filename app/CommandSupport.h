// Pieces the headless commands share: loading a voice, the report, terminal-safe names.
#pragma once

#include "FrontWords.h"
#include "ParameterChange.h"
#include "SendRequest.h"
#include "VoiceSource.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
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

//! The check of a voice number argument named name: decimal digits only, checked against
//! the file once it is read; anything else is told the numbers of a plain bank.
CLI::Validator voiceNumber(std::string name);

//! A voice number given as text where the argument may also be something else (diff's N,
//! which may name a second file): decimal digits only, or the usage error the N of
//! addVoiceArguments gives ("N must be a whole number from 1 to 32"), thrown as CLI11 does.
int voiceNumberArgument(std::string_view text, std::string_view name);

//! A number given on the command line: decimal digits only, leading zeros allowed
//! ("010" is 10), from min to max; nothing else ("0x4", "4.0", "+4", " 4", "").
std::optional<long long> parseDecimal(std::string_view text, long long min, long long max);

//! The check for a numeric option or argument named what: refuses anything parseDecimal
//! refuses, with "what must be a whole number from min to max" (a usage error), and hands
//! CLI11 the value in plain decimal, so that its own reading (octal, hex) never applies.
CLI::Validator decimalNumber(std::string what, long long min, long long max);
//! The name decimalNumber gives its validator, by which the manual and completions know a number.
inline constexpr std::string_view kDecimalValidator = "decimal";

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

//! A file of voices read once, or nothing after telling why on stderr.
std::optional<VoiceSource> loadVoiceSource(const std::string& path);

//! A line on stderr when a file holds no DX7 voices but other known data: what it is.
void warnAboutVoices(const std::string& path, const VoiceSource& source);

//! Why a file's voices are not sent or dumped as one bank: "PATH: 2 banks of DX7 voices
//! (64 voices): not exactly one bank; voxtrail convert makes clean banks of its voices".
std::string notOneBank(const std::string& path, const VoiceSource& source);

//! What a command does with the voices it prepares; its messages say so ("nothing was
//! sent", "nothing was written").
enum class VoiceAction : std::uint8_t { Send, Draw, Print, Write };

//! Decides request as the window does (see prepareSend) and says on stderr what the
//! command line says of it: the refusal's words, a file's reading warning, a whole bank's
//! findings (all of them when sending; otherwise those of a bank that is not sound).
//! Nothing when it was refused. A voice number beyond the file's voices is a usage error
//! (thrown, as CLI11 does). A read ended by an interrupt (interrupted() true) is not
//! reported: the caller exits as interrupted.
std::optional<PreparedSend> prepareFromCommandLine(const SendRequest& request,
                                                   VoiceAction action,
                                                   const std::function<bool()>& interrupted = {},
                                                   std::string_view numberName = "N");

//! The words --as takes, in the order the help gives them.
std::vector<std::string> sendAsWords();

//! Voice n of a file as the reading rule numbers them, or nothing after telling why on
//! stderr, by the send's rule.
std::optional<PackedVoice> loadVoice(const std::string& bankPath, int n,
                                     std::string_view numberName = "N");

//! The report a send of this voice writes.
std::string voiceReportText(const std::string& bankPath, int patchNumber, const PackedVoice& voice);

//! Writes text as the whole of path (see FileWriter.h), never into the bank being read,
//! nor over a file of DX7 voices unless force, or tells why not on stderr; false on failure.
[[nodiscard]] bool writeWholeFile(const std::string& path, const std::string& text,
                                  const std::string& bankPath, bool force);

//! "PATH holds DX7 voices (--force replaces it): nothing was written" on stderr.
void reportKeptVoices(const std::string& path);

}  // namespace voxtrail::app
