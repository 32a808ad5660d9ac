// The manual page voxtrail(1) and the bash and zsh completions, made from the command
// line's own definition: a command or option added to the program is in them with no edit.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace voxtrail::app {

//! What an option's or argument's value is, for completing it.
enum class ValueKind {
    None,        // a flag: takes no value
    Words,       // one of a fixed set
    Files,       // a file name (also the default for any text)
    Number,      // digits only: nothing to offer
    OutputPort,  // a name from voxtrail ports
    InputPort,   // a name from voxtrail ports --input
    Command,     // a subcommand's name
};

struct OptionDoc {
    std::vector<std::string> names;  // "-o", "--output"; empty for a positional argument
    std::string valueName;           // "FILE", "C"; empty for a flag
    std::string description;
    bool required = false;
    bool repeats = false;
    ValueKind kind = ValueKind::None;
    std::vector<std::string> words;  // the choices, for ValueKind::Words
    std::vector<std::string> needs;  // options it cannot be given without
};

struct CommandDoc {
    std::string name;
    std::string description;
    std::vector<OptionDoc> positionals;
    std::vector<OptionDoc> options;
};

//! Every visible subcommand of app, in the order of --help.
std::vector<CommandDoc> describeCommands(CLI::App& app);
//! The options of app itself (--help, --version).
std::vector<OptionDoc> describeOptions(CLI::App& app);

//! What the manual says beside the commands: the installed paths it names.
struct ManualFacts {
    std::string version;
    std::string date;  // YYYY-MM-DD of the release
    std::string docDir;
    std::string moduleDir;
};

std::string manualPage(CLI::App& app, const ManualFacts& facts);
std::string bashCompletion(CLI::App& app);
std::string zshCompletion(CLI::App& app);

}  // namespace voxtrail::app
