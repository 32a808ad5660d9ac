// voxtrail names FILE...: the patch-list entries of each file: a bank's 32, or every DX7
// voice a file holds, numbered 1 to N.
#include "CommandSupport.h"
#include "Commands.h"
#include "FilesInOrder.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace voxtrail::app {
namespace {

// Large collections are listed in one go: stdout gets few, large writes.
char g_outputBuffer[1 << 16];

// Plain printable names are their own display form; displayName handles every other byte.
void appendShown(std::string& out, std::string_view bytes) {
    const bool plain =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (plain) {
        out.append(bytes);
    } else {
        out += displayNameOut(bytes);
    }
}

// " 1  NAME": the number right-aligned in width places (two for a bank), then the entry
// (which starts with a blank).
void appendLine(std::string& out, const std::string& pathPrefix, int number, int width,
                const std::string& entry) {
    out += pathPrefix;
    // As printf's "%*d" writes it, without its cost for each of 300,000 lines.
    char digits[16];
    char* end = digits + sizeof digits;
    char* at = end;
    for (unsigned n = static_cast<unsigned>(number);; n /= 10) {
        *--at = static_cast<char>('0' + n % 10);
        if (n < 10) break;
    }
    for (int shown = static_cast<int>(end - at); shown < width && at > digits; ++shown) *--at = ' ';
    out.append(at, static_cast<std::size_t>(end - at));
    out += ' ';
    appendShown(out, entry);
    out += '\n';
}

int widthOf(int count) {
    int width = 2;
    for (int limit = 100; count >= limit; limit *= 10) ++width;
    return width;
}

}  // namespace

void addNamesCommand(CLI::App& app, CommandContext& ctx) {
    auto banks = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand(
        "names", "List the voice names of each file: a bank's 32, or every DX7 voice it holds");
    cmd->add_option("BANK", *banks, "Files of DX7 voices (.syx, .mid, ...)")->required();
    cmd->callback([banks, &ctx] {
        // Nothing has been written to stdout yet, as setvbuf requires.
        std::setvbuf(stdout, g_outputBuffer, _IOFBF, sizeof g_outputBuffer);
        const bool prefix = banks->size() > 1;  // as grep does with several files
        std::string lines;
        lines.reserve(4096);
        // The next files are read while a file's lines are made.
        readFilesInOrder(*banks, defaultStreamWait(), [&](const std::string& path,
                                                          VoiceFileBytes&& file) {
            const VoiceSource source = voiceSourceOf(std::move(file));
            if (!source) {
                std::fflush(stdout);  // the lines before it come first, on a terminal too
                reportOpenFailure(kCannotOpenInput, path, readFailureText(source.file));
                ctx.exit = ExitCode::Failure;
                return;
            }
            const std::size_t size = source.file.bytes.size();
            if (source.reading.rule == VoiceReading::Rule::BankPlaces && source.file.regularFile &&
                size < kBankFileSize) {
                std::fflush(stdout);
                printError("warning: " + displayName(path) +
                           " is shorter than a bank: " + std::to_string(size) + " of " +
                           std::to_string(kBankFileSize) + " bytes");
            }
            warnAboutVoices(path, source);
            // Nothing recognised at all (text, random bytes): its 32 "names" are said to be
            // no voices, as another synthesizer's data is.
            if (!source.reading.otherData && !source.recognised.holdsDx7Voices() &&
                !source.recognised.plainBank && size > 0) {
                std::fflush(stdout);
                printError("warning: " + path + ": " + source.recognised.description +
                           ": no DX7 voices (listed at a bank's places)");
            }
            const std::string pathPrefix = prefix ? displayNameOut(path) + ":" : std::string();
            const int width = widthOf(source.count());
            lines.clear();
            for (int k = 0; k < source.count(); ++k) {
                appendLine(
                    lines, pathPrefix, k + 1, width,
                    patchListEntry(voiceName(source.reading.voices[static_cast<std::size_t>(k)])));
            }
            std::fwrite(lines.data(), 1, lines.size(), stdout);
        });
        std::fflush(stdout);
    });
}

}  // namespace voxtrail::app
