// voxtrail convert INPUT... -o OUT.syx: every DX7 voice of the inputs, in order, written as
// clean 32-voice banks (OUT, or OUT-1, OUT-2, ... when there are more than 32 voices).
#include "ArchiveOutput.h"
#include "ArchiveScan.h"
#include "CommandOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "DistinctVoices.h"
#include "VoiceSound.h"
#include "FileWriter.h"
#include "InitVoice.h"
#include "ReportFile.h"
#include "VoiceDump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace voxtrail::app {
namespace {

struct ConvertOptions {
    std::vector<std::string> inputs;
    std::string output;
    bool force = false;
    bool unique = false;
    bool skipInit = false;
    bool followLinks = false;
};

// "PATH: 64 voices (2 banks of DX7 voices (64 voices))", or why nothing was taken; a
// damaged bank's records are named as such.
std::string takenLine(const ScannedFile& file) {
    const std::size_t count = file.voices.size();
    if (count == 0) return file.path + ": nothing taken (" + file.description + ")";
    std::string line = file.path + ": " + std::to_string(count) +
                       (count == 1 ? " voice (" : " voices (") + file.description + ")";
    if (!file.damage.empty()) line += ", the whole voices of a damaged bank";
    return line;
}

// A path not read: "PATH: nothing taken (Permission denied)" when it could not be, else
// the scan's words for what was left out ("PATH: skipped: a FIFO, not read").
std::string problemLine(const ScanProblem& problem) {
    if (problem.kind() == ScanProblem::Kind::Unreadable)
        return problem.path + ": nothing taken (" + problemReason(problem) + ")";
    return problem.path + ": " + problemReason(problem);
}

// The bytes among the voices with bit 7 set: a clean bank carries seven bits of each.
std::size_t eightBitBytes(const std::vector<PackedVoice>& voices) {
    std::size_t n = 0;
    for (const PackedVoice& voice : voices)
        for (std::uint8_t b : voice.bytes) n += static_cast<std::size_t>(b >> 7);
    return n;
}

// "12 of 30329 banks written" on a terminal, once the writing has run a second.
class WriteProgress {
public:
    explicit WriteProgress(std::size_t total)
        : m_total(total), m_terminal(::isatty(STDERR_FILENO) == 1),
          m_start(std::chrono::steady_clock::now()) {}
    ~WriteProgress() { clear(); }

    void written(std::size_t done) {
        if (!m_terminal || (done & 63) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        std::fprintf(stderr, "\rvoxtrail: %zu of %zu banks written...", done, m_total);
        std::fflush(stderr);
        m_shown = true;
    }
    void clear() {
        if (!m_shown) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }

private:
    std::size_t m_total;
    bool m_terminal;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start, m_last;
};

//! OUT itself for one bank; for more, OUT with -1, -2, ... before the extension, the
//! numbers zero-padded to one width.
std::vector<std::string> outputNames(const std::string& out, std::size_t banks) {
    if (banks == 1) return {out};
    const std::size_t slash = out.find_last_of('/');
    const std::size_t dot = out.find_last_of('.');
    const bool extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = extension ? out.substr(0, dot) : out;
    const std::string ext = extension ? out.substr(dot) : std::string();
    const int width = static_cast<int>(std::to_string(banks).size());
    std::vector<std::string> names;
    for (std::size_t k = 1; k <= banks; ++k) {
        char number[32];
        std::snprintf(number, sizeof number, "-%0*zu", width, k);
        names.push_back(stem + number + ext);
    }
    return names;
}

// The voices to write: with unique, each sound once, the first met; with skipInit, none
// that sounds as the initial voice (whatever its name). Says on stderr what was left out.
std::vector<PackedVoice> keptVoices(const std::vector<PackedVoice>& voices, bool unique,
                                    bool skipInit) {
    if (!unique && !skipInit) return voices;
    const VoiceSound init = voiceSound(initVoice());
    DistinctVoices distinct;
    std::vector<PackedVoice> kept;
    std::size_t copies = 0;
    std::size_t inits = 0;
    for (const PackedVoice& voice : voices) {
        if (skipInit && voiceSound(voice) == init) {
            ++inits;
        } else if (unique && !distinct.add(voice).isNew) {
            ++copies;
        } else {
            kept.push_back(voice);
        }
    }
    std::string text = "left out";
    if (unique)
        text += " " + std::to_string(copies) + (copies == 1 ? " copy" : " copies") +
                " of voices already taken";
    if (unique && skipInit) text += " and";
    if (skipInit)
        text += " " + std::to_string(inits) + " initial " + (inits == 1 ? "voice" : "voices");
    printError(text);
    return kept;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

ExitCode runConvert(const ConvertOptions& options) {
    // The voices as find and duplicates take them: one walk, one rule for links.
    bool allTaken = true;
    std::vector<PackedVoice> taken;
    std::vector<std::string> inputs;  // every path met, read or not: none is written
    ScanCallbacks scan;
    scan.describeFiles = true;
    scan.followLinks = options.followLinks;
    scan.file = [&](ScannedFile&& file) {
        printError(takenLine(file));
        allTaken = allTaken && !file.voices.empty();
        for (const FileVoice& v : file.voices) taken.push_back(v.voice);
        inputs.push_back(std::move(file.path));
    };
    scan.problem = [&](const ScanProblem& problem) {
        printError(problemLine(problem));
        allTaken = allTaken && problem.kind() != ScanProblem::Kind::Unreadable;
        inputs.push_back(problem.path);
    };
    (void)scanArchive(options.inputs, scan);
    const std::vector<PackedVoice> voices = keptVoices(taken, options.unique, options.skipInit);
    if (voices.empty()) {
        printError("no DX7 voices in the inputs: nothing was written");
        return ExitCode::Failure;
    }

    const std::size_t banks = cleanBankCount(voices.size());
    const std::vector<std::string> names = outputNames(options.output, banks);
    WriteOptions writeOptions;
    // Thousands of banks are flushed to disk once, together, at the end.
    writeOptions.flushEach = false;
    writeOptions.protectedInputs = std::move(inputs);
    // Every output is looked at before any is written: all of them, or none. The names
    // share one folder and one length: of the new ones, the first tells for all.
    bool newChecked = false;
    for (const std::string& name : names) {
        const bool present = exists(name);
        if (!options.force && present) {
            printError(name + " exists (--force replaces it): nothing was written");
            return ExitCode::Failure;
        }
        if (!present && std::exchange(newChecked, true)) continue;
        const WriteResult writable = checkWritable(name, writeOptions);
        if (writable.code == WriteCode::IsInput) {
            printError(name + " is one of the inputs: nothing was written");
            return ExitCode::Failure;
        }
        if (!writable.ok()) {
            reportOpenFailure(kCannotOpenOutput, name, writeFailureText(writable));
            return ExitCode::Failure;
        }
    }

    WriteProgress progress(banks);
    const WriteSession session;
    for (std::size_t b = 0; b < banks; ++b) {
        const SysexBytes dump = cleanBank(voices, b);
        const WriteResult written = writeFileWhole(
            names[b], std::string_view(reinterpret_cast<const char*>(dump.data()), dump.size()),
            writeOptions);
        if (written.code == WriteCode::IsInput) {
            progress.clear();
            printError(names[b] + " is one of the inputs: not written");
            return ExitCode::Failure;
        }
        if (!written.ok()) {
            progress.clear();
            reportOpenFailure(kCannotOpenOutput, names[b], writeFailureText(written));
            return ExitCode::Failure;
        }
        progress.written(b + 1);
    }
    progress.clear();
    if (const WriteResult flushed = flushWrites(names.front()); !flushed.ok()) {
        reportOpenFailure(kCannotOpenOutput, names.front(), writeFailureText(flushed));
        return ExitCode::Failure;
    }
    if (const std::size_t cleared = eightBitBytes(voices); cleared > 0) {
        printError("cleared bit 7 of " + std::to_string(cleared) +
                   (cleared == 1 ? " byte" : " bytes") +
                   " (8-bit data: the DX7 takes seven bits of each)");
    }
    const std::size_t filled = banks * kVoicesPerBank - voices.size();
    std::string summary = "wrote " + std::to_string(voices.size()) +
                          (voices.size() == 1 ? " voice" : " voices") + " in " +
                          std::to_string(banks) + (banks == 1 ? " bank: " : " banks: ") +
                          names.front() + (banks > 1 ? " to " + names.back() : std::string());
    if (filled > 0)
        summary += " (the last filled up with " + std::to_string(filled) + " INIT VOICE)";
    printError(summary);
    return allTaken ? ExitCode::Ok : ExitCode::Failure;
}

}  // namespace

void addConvertCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* cmd = app.add_subcommand(
        "convert", "Write every DX7 voice of the inputs, in order, as clean 32-voice banks");
    addTreeArguments(*cmd, "INPUT", "Files of DX7 voices in any form, or folders", options->inputs,
                     options->followLinks);
    cmd->add_option("-o,--output", options->output,
                    "Bank file to write; with more than 32 voices OUT-1, OUT-2, ...")
        ->required()
        ->check([](const std::string& out) -> std::string {
            // Known before anything is read: a name no bank can be written to.
            if (out.empty()) return "OUT must name a file";
            struct stat info {};
            if (out.back() == '/' || (::stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
                return "OUT is a folder: name the bank file to write, such as " +
                       (out.back() == '/' ? out : out + "/") + "all.syx";
            return {};
        });
    cmd->add_flag("--force", options->force, "Replace output files that exist");
    cmd->add_flag("--unique", options->unique,
                  "Each distinct voice once (the first met), whatever its name, header or "
                  "checksum");
    cmd->add_flag("--skip-init", options->skipInit,
                  "Leave out voices that are the DX7's initial voice");
    cmd->callback([options, &ctx] { ctx.exit = runConvert(*options); });
}

}  // namespace voxtrail::app
