// voxtrail names BANK...: the 32 patch-list entries of each bank.
#include "CommandSupport.h"
#include "Commands.h"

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

// " 1  NAME": the number right-aligned in two places, then the entry (which starts with a blank).
void appendLine(std::string& out, const std::string& pathPrefix, int number,
                const std::string& entry) {
    out += pathPrefix;
    out += number < 10 ? ' ' : static_cast<char>('0' + number / 10);
    out += static_cast<char>('0' + number % 10);
    out += ' ';
    appendShown(out, entry);
    out += '\n';
}

}  // namespace

void addNamesCommand(CLI::App& app, CommandContext& ctx) {
    auto banks = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand("names", "List the 32 voice names of each bank");
    cmd->add_option("BANK", *banks, "Bank file (.syx)")->required();
    cmd->callback([banks, &ctx] {
        // Nothing has been written to stdout yet, as setvbuf requires.
        std::setvbuf(stdout, g_outputBuffer, _IOFBF, sizeof g_outputBuffer);
        const bool prefix = banks->size() > 1;  // as grep does with several files
        std::string lines;
        lines.reserve(4096);
        for (const std::string& path : *banks) {
            OpenedBank bank = openBank(path);
            if (!bank) {
                std::fflush(stdout);  // the lines before it come first, on a terminal too
                reportOpenFailure(kCannotOpenInput, path, bank.error);
                ctx.exit = ExitCode::Failure;
                continue;
            }
            if (const auto size = bank.stream->fileSize(); size && *size < kBankFileSize) {
                std::fflush(stdout);
                printError("warning: " + displayName(path) +
                           " is shorter than a bank: " + std::to_string(*size) + " of " +
                           std::to_string(kBankFileSize) + " bytes");
            }
            const VoiceNameList entries = listVoiceNames(*bank.stream);
            const std::string pathPrefix = prefix ? displayNameOut(path) + ":" : std::string();
            lines.clear();
            for (int k = 0; k < kVoicesPerBank; ++k)
                appendLine(lines, pathPrefix, k + 1, entries[static_cast<std::size_t>(k)]);
            std::fwrite(lines.data(), 1, lines.size(), stdout);
        }
        std::fflush(stdout);
    });
}

}  // namespace voxtrail::app
