// voxtrail check BANK...: whether each file is a sound 32-voice bank, and the voice values
// outside the DX7's ranges; one finding a line, each line starting with the path.
#include "BankCheck.h"
#include "CommandSupport.h"
#include "Commands.h"

#include <cstdio>
#include <memory>

namespace voxtrail::app {
namespace {

std::string findingLine(const std::string& shownPath, const BankFinding& f) {
    return shownPath + ": " + describeFinding(f, displayNameOut(f.voiceName)) + "\n";
}

}  // namespace

void addCheckCommand(CLI::App& app, CommandContext& ctx) {
    auto paths = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand(
        "check",
        "Tell whether each file is a sound 32-voice bank; list values outside the DX7's ranges");
    cmd->add_option("BANK", *paths, "32-voice bank files (.syx)")->required();
    cmd->callback([paths, &ctx] {
        for (const std::string& path : *paths) {
            const CheckedBankFile file = checkBankFile(path);
            if (!file.opened) {
                std::fflush(stdout);
                reportOpenFailure(kCannotOpenInput, path, file.error);
                ctx.exit = ExitCode::Failure;
                continue;
            }
            const std::string shown = displayNameOut(path);
            std::string out;
            for (const BankFinding& f : file.check.findings) out += findingLine(shown, f);
            if (file.check.sound()) {
                out += shown + ": sound\n";
            } else {
                ctx.exit = ExitCode::Failure;
            }
            // Straight through, so that a failure keeps its own reason.
            if (!writeStandardOutput(out)) ctx.exit = ExitCode::Failure;
        }
    });
}

}  // namespace voxtrail::app
