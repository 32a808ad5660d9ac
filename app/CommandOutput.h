// What the commands print about voices, files and findings, in both forms: the lines
// people read and the JSON that programs read. One home for each record's wording.
#pragma once

#include "ArchiveScan.h"
#include "JsonWriter.h"
#include "VoiceSource.h"

#include <string>
#include <string_view>
#include <vector>

namespace voxtrail::app {

//! Why a path was not read, in the commands' words: the system's ("Permission denied"), or
//! what was left out ("skipped: a FIFO, not read").
std::string problemReason(const ScanProblem& problem);

// ---- Lines ----

//! "PATH:N  NAME" and a line break, as grep prints: the path and the name's ten bytes
//! shown terminal-safe (a zero byte as \x00).
void appendVoiceLine(std::string& out, std::string_view shownPath, int number,
                     std::string_view nameBytes);

// ---- JSON ----

//! The members "file": PATH, "voice": N, "name": NAME of an open object; the name's ten
//! bytes read as Latin-1 (a zero byte as \u0000). Callers may add members of their own.
void writeVoiceMembers(JsonWriter& json, std::string_view path, int number,
                       std::string_view nameBytes);

//! {"file": PATH, "voice": N, "name": NAME}
void writeVoice(JsonWriter& json, std::string_view path, int number, std::string_view nameBytes);

//! "errors": [{"file": PATH, "reason": TEXT}, ...] as a member of the document.
void writeErrors(JsonWriter& json, const std::vector<ScanProblem>& errors);

//! One file's check: {"file", "holds", "sound", "findings": [{"severity", "voice", "name",
//! "where", "text"}]}.
void writeCheck(JsonWriter& json, std::string_view path, std::string_view holds,
                const FileCheck& check);

}  // namespace voxtrail::app
