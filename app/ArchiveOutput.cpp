// The archive commands' shared output; see ArchiveOutput.h.
#include "ArchiveOutput.h"

#include "CommandOutput.h"
#include "CommandSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace voxtrail::app {
namespace {

// Runs an archive scan and keeps two streams in step: records gather in out for standard output,
// while problems and a progress line go to standard error. scan hands callbacks to scanArchive;
// after onFile has taken a file, flushIfLarge writes out once it holds 65536 bytes, and a problem
// first pushes out whatever was gathered before it. Every write erases the progress line first. A
// failed write sets m_outputFailed, which stops later writes to standard output and makes finish
// return false, so a command calls finish last to learn the result.
constexpr auto kProgressAfter = std::chrono::seconds(1);
constexpr std::size_t kOutputPiece = 1 << 16;

}  // namespace

ArchiveRun::ArchiveRun()
    : m_terminal(::isatty(STDERR_FILENO) == 1), m_start(std::chrono::steady_clock::now()) {}

ScanTotals ArchiveRun::scan(const std::vector<std::string>& paths, bool hashSounds,
                            const std::function<void(ScannedFile&&)>& onFile) {
    // Restarted here, so that the one-second delay counts from the scan and not from construction.
    m_start = std::chrono::steady_clock::now();
    ScanCallbacks callbacks;
    callbacks.hashSounds = hashSounds;
    callbacks.followLinks = followLinks;
    callbacks.file = [&](ScannedFile&& file) {
        // Told before onFile adds this file's records, so the line lands between the previous
        // file's output and this one's; file is also moved from below. Voices numbered above
        // kVoicesPerBank are not counted.
        if (!file.damage.empty()) {
            // The records of a damaged bank are taken, and the owner hears of the damage.
            const auto whole =
                std::count_if(file.voices.begin(), file.voices.end(),
                              [](const FileVoice& v) { return v.number <= kVoicesPerBank; });
            tellInOrder("voxtrail: " + displayName(file.path) + ": " + file.damage + ": " +
                        std::to_string(whole) + (whole == 1 ? " whole voice" : " whole voices") +
                        " taken");
        }
        onFile(std::move(file));
        flushIfLarge();
    };
    callbacks.problem = [&](const ScanProblem& p) {
        // Only unreadable paths are kept for the JSON errors; other kinds are just told.
        if (p.kind() == ScanProblem::Kind::Unreadable) errors.push_back(p);
        tellInOrder("voxtrail: " + displayName(p.path) + ": " + displayName(problemReason(p)));
    };
    // Without a terminal no progress callback is set, so a redirected error stream gets no
    // carriage returns.
    if (m_terminal) {
        callbacks.progress = [&](std::size_t done, std::size_t found) { progress(done, found); };
    }
    const ScanTotals totals = scanArchive(paths, callbacks);
    clearProgress();
    return totals;
}

void ArchiveRun::flushIfLarge() {
    if (out.size() < kOutputPiece) return;
    clearProgress();
    if (!m_outputFailed) m_outputFailed = !writeStandardOutput(out);
    // Cleared even after a failure, so a long scan does not pile up text that can no longer be
    // written.
    out.clear();
}

bool ArchiveRun::finish() {
    clearProgress();
    if (!m_outputFailed && !out.empty()) m_outputFailed = !writeStandardOutput(out);
    out.clear();
    return !m_outputFailed;
}

void ArchiveRun::write(std::string_view text) {
    clearProgress();
    if (!m_outputFailed && !out.empty()) m_outputFailed = !writeStandardOutput(out);
    out.clear();
    if (!m_outputFailed && !text.empty()) m_outputFailed = !writeStandardOutput(text);
}

void ArchiveRun::tellInOrder(const std::string& line) {
    // What came before it in path order goes out first.
    if (!out.empty() && !m_outputFailed) {
        clearProgress();
        m_outputFailed = !writeStandardOutput(out);
        out.clear();
    }
    tell(line);
}

void ArchiveRun::tell(const std::string& line) {
    clearProgress();
    std::fprintf(stderr, "%s\n", line.c_str());
}

void ArchiveRun::progress(std::size_t done, std::size_t found) {
    if (std::chrono::steady_clock::now() - m_start < kProgressAfter) return;
    std::fprintf(stderr, "\rvoxtrail: %zu of %zu files read...", done, found);
    std::fflush(stderr);
    m_progressShown = true;
}

void ArchiveRun::clearProgress() {
    if (!m_progressShown) return;
    // Back to the first column, then the ANSI sequence that erases to the end of the line.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_progressShown = false;
}

void addTreeArguments(CLI::App& command, const std::string& name, const std::string& what,
                      std::vector<std::string>& paths, bool& followLinks) {
    command
        .add_option(name, paths,
                    what +
                        " (folders read recursively; inside them, names starting with '.' "
                        "are left out, and symbolic links unless --follow)")
        ->required();
    command.add_flag("-L,--follow", followLinks,
                     "Follow symbolic links met inside folders, to files and to folders (a "
                     "folder reached again is read once); a link named as " +
                         name + " is always followed");
}

}  // namespace voxtrail::app
