// Pieces the headless commands share: loading a voice, the report, terminal-safe names.
#pragma once

#include "BankReader.h"
#include "ParameterChange.h"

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

//! One line on stderr: "voxtrail: " and text.
void printError(std::string_view text);

//! Tells on stderr that a file could not be opened: the program's text, then path and reason.
void reportOpenFailure(std::string_view text, std::string_view path, std::string_view reason);

//! A name for the terminal: printable ASCII as is, 0x80..0xFF as the Latin-1 character in
//! UTF-8, other bytes as \xNN, so no control byte reaches the terminal.
std::string displayName(std::string_view bytes);

//! Voice n of a bank, or nothing after telling why on stderr.
std::optional<PackedVoice> loadVoice(const std::string& bankPath, int n);

//! The 155 messages of a voice in send order, without waits.
std::vector<ParameterChange> voiceMessages(const PackedVoice& voice);

//! The report a send of this voice writes.
std::string voiceReportText(const std::string& bankPath, int patchNumber, const PackedVoice& voice);

//! Writes text whole into path (or leaves it as it was), or tells why not; false on failure.
[[nodiscard]] bool writeWholeFile(const std::string& path, const std::string& text);

}  // namespace voxtrail::app
