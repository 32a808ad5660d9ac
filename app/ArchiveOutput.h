// What the archive commands (find, duplicates) share: the scan's problems and progress
// line on standard error, buffered output, voice lines and JSON text.
#pragma once

#include "ArchiveScan.h"
#include "Commands.h"
#include "VoiceSource.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail::app {

//! Runs a scan for a command: problems named on standard error as they come, a progress
//! line on a terminal once the scan has run a second, the output written in large pieces.
class ArchiveRun {
public:
    ArchiveRun();
    ArchiveRun(const ArchiveRun&) = delete;
    ArchiveRun& operator=(const ArchiveRun&) = delete;

    //! Scans paths, giving each file read to onFile in natural path order (with its
    //! voices' sound hashes, when hashSounds).
    ScanTotals scan(const std::vector<std::string>& paths, bool hashSounds,
                    const std::function<void(ScannedFile&&)>& onFile);
    //! Whether the scans follow links met inside folders (--follow).
    bool followLinks = false;

    //! Output waiting to be written; written once it is large, and by finish.
    std::string out;
    void flushIfLarge();
    //! Writes what is left; false when standard output failed.
    bool finish();
    //! Writes out, then text as it is (made elsewhere, in its place after out).
    void write(std::string_view text);

    //! The unreadable paths and their reasons, for the JSON output.
    std::vector<ScanProblem> errors;

    //! A line on standard error, clear of the progress line.
    void tell(const std::string& line);
    //! The same after the output that comes before it in path order.
    void tellInOrder(const std::string& line);

private:
    void progress(std::size_t done, std::size_t found);
    void clearProgress();

    bool m_terminal = false;
    bool m_progressShown = false;
    bool m_outputFailed = false;
    std::chrono::steady_clock::time_point m_start;
};

//! The paths an archive command reads and its -L,--follow flag, with one wording of the
//! rule for links and hidden names; what is the text before it ("Files and folders").
void addTreeArguments(CLI::App& command, const std::string& name, const std::string& what,
                      std::vector<std::string>& paths, bool& followLinks);

//! "PATH:N  NAME" and a line break, as grep prints: the path and the name's ten bytes
//! shown terminal-safe (a zero byte as \x00).
void appendVoiceLine(std::string& out, std::string_view shownPath, int number,
                     std::string_view nameBytes);

//! s as a JSON string: valid UTF-8 as it is, any other byte read as Latin-1, control
//! characters escaped.
void appendJsonString(std::string& out, std::string_view s);

//! A voice name's bytes as a JSON string, read as Latin-1 (a zero byte as \u0000).
void appendJsonName(std::string& out, std::string_view nameBytes);

//! {"file": PATH, "voice": N, "name": NAME}: the name's ten bytes read as Latin-1 (a zero
//! byte as \u0000).
void appendJsonVoice(std::string& out, std::string_view path, int number,
                     std::string_view nameBytes);

//! "errors": [{"file": PATH, "reason": TEXT}, ...]
void appendJsonErrors(std::string& out, const std::vector<ScanProblem>& errors);

//! One file's check as a JSON object, after a comma when document already holds one:
//! {"file", "holds", "sound", "findings": [{"severity", "voice", "name", "where", "text"}]}.
void appendJsonCheck(std::string& document, const std::string& path, const std::string& holds,
                     const FileCheck& check);

}  // namespace voxtrail::app
