// What the archive commands (find, duplicates, similar) share: the scan's problems and
// progress line on standard error, and buffered output (its records: CommandOutput.h).
#pragma once

#include "ArchiveScan.h"
#include "CommandOutput.h"
#include "Commands.h"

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

}  // namespace voxtrail::app
