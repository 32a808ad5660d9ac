// voxtrail names BANK...: the 32 patch-list entries of each bank.
#include "CommandSupport.h"
#include "Commands.h"

#include <cstdio>
#include <memory>

namespace voxtrail::app {

void addNamesCommand(CLI::App& app, CommandContext& ctx) {
    auto banks = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand("names", "List the 32 voice names of each bank");
    cmd->add_option("BANK", *banks, "Bank file (.syx)")->required();
    cmd->callback([banks, &ctx] {
        const bool prefix = banks->size() > 1;  // as grep does with several files
        for (const std::string& path : *banks) {
            OpenedBank bank = openBank(path);
            if (!bank) {
                reportOpenFailure(kCannotOpenInput, path, bank.error);
                ctx.exit = ExitCode::Failure;
                continue;
            }
            const VoiceNameList entries = listVoiceNames(*bank.stream);
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const std::string line = displayName(entries[k]);
                if (prefix) std::printf("%s:", displayName(path).c_str());
                std::printf("%2zu %s\n", k + 1, line.c_str());
            }
        }
        std::fflush(stdout);
    });
}

}  // namespace voxtrail::app
