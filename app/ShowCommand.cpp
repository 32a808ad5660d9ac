// voxtrail show BANK N [-o FILE]: the picture of voice N as SVG.
#include "CommandSupport.h"
#include "Commands.h"
#include "FileRecogniser.h"
#include "SvgWriter.h"
#include "VoiceDrawing.h"

#include <memory>

namespace voxtrail::app {

// Registers the show subcommand and, when it is parsed, turns one voice of a bank into SVG text.
// The callback prepares the voice from the bank path and number, refuses data without DX7 voices,
// warns about a cut-short record, then draws and writes. Failures are reported through ctx.exit,
// which success leaves as it was, so ctx must outlive the parse.
void addShowCommand(CLI::App& app, CommandContext& ctx) {
    struct Args : VoiceArguments {
        std::string output = "-";
        bool force = false;
    };
    // Shared with the callback, because the options write into it and the callback reads it after
    // this function has returned.
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "show", "Draw a voice as SVG: its algorithm, envelopes, scaling, pitch envelope and LFO");
    addVoiceArguments(*cmd, *args);
    cmd->add_option("-o,--output", args->output,
                    "SVG file, or - for standard output (the default)");
    cmd->add_flag("--force", args->force, "Replace an output file that holds DX7 voices");
    cmd->callback([args, &ctx] {
        SendRequest request;
        request.bankPath = args->bankPath;
        request.voice = args->patchNumber;
        // Must stay alive to the end of the callback: bytes below is only a view into the file it
        // holds.
        const std::optional<PreparedSend> send = prepareFromCommandLine(request, VoiceAction::Draw);
        if (!send) {
            ctx.exit = ExitCode::Failure;
            return;
        }
        // Only a DX7 voice is drawn as one; a voice that is not whole in a cut-short bank
        // is drawn from what is there, and said to be so.
        const std::span<const std::uint8_t> bytes = send->source.file.bytes;
        if (!holdsDx7VoiceData(bytes)) {
            printError(args->bankPath + " holds no DX7 voices: nothing was drawn");
            ctx.exit = ExitCode::Failure;
            return;
        }
        if (startsWithDamagedBank(send->source.recognised, bytes) &&
            args->patchNumber <= kVoicesPerBank) {
            const DamagedBankRecords whole =
                wholeRecordsOfDamagedBank(send->source.recognised, bytes);
            // With 20 whole records, voice 20 passes silently and voice 21 is warned about. The
            // warning alone does not change the exit status.
            if (static_cast<std::size_t>(args->patchNumber) > whole.count) {
                printError("warning: " + args->bankPath + ": voice " +
                           std::to_string(args->patchNumber) + " is not whole in " + whole.damage +
                           ": 0xFF is drawn where its bytes are missing");
            }
        }
        const std::string svg = draw::toSvg(draw::drawVoice(send->voice, args->patchNumber));
        // Reached only after the checks above, so a refused bank leaves an existing output file
        // untouched.
        const bool ok = args->output == "-" ? writeStandardOutput(svg)
                                            : writeWholeFile(args->output, svg, args->bankPath, args->force);
        if (!ok) ctx.exit = ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
