// The manual page and the shell completions, walked out of the CLI11 definition; see
// CommandDocs.h. What the definition cannot say (exit status, environment, files,
// examples) is in the tables at the top.
#include "CommandDocs.h"

#include "CommandSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace voxtrail::app {
namespace {

// Turns the program's CLI11 definition into a roff manual page and into bash and zsh completion
// scripts. describeCommands and describeOptions walk the CLI::App and reduce each visible option
// to an OptionDoc through describeOption, which also decides what kind of value it takes.
// manualPage, bashCompletion and zshCompletion then join those records with the constant tables
// and script pieces kept here. The kind decides what a shell offers after an option, so a new
// option gets its completion from its name, type name, description or validators, with no table of
// commands to extend.
struct Paragraphs {
    const char* term;  // nullptr: a plain paragraph
    const char* text;
};

constexpr const char* kName =
    "send Yamaha DX7 voices and banks to a synthesizer, check banks, back up its voices";

// manualPage prints only the text of these rows, so term may be nullptr here. Rows given to
// appendTerms need a real term, since roffName takes it as a string_view, which cannot be made
// from a null pointer.
constexpr std::array kDescription{
    Paragraphs{nullptr,
               "Voxtrail sends a voice of a Yamaha DX7 32-voice bank file (.syx) to the "
               "synthesizer: as 155 voice parameter changes in the DX7's fixed order, one "
               "operator a second (about nine seconds in all), as one single-voice dump, or a "
               "whole bank as one 32-voice dump, on any MIDI channel. It checks banks before "
               "they overwrite a synthesizer's memory, writes a plain-text report of a voice, "
               "and backs up a synthesizer by receiving its dumps."},
    Paragraphs{nullptr,
               "Run without arguments, voxtrail opens its window. With a command it works "
               "headless and needs no display."},
    Paragraphs{nullptr,
               "Numbers on the command line (voice numbers, port positions, channels) are "
               "decimal digits only; leading zeros are allowed (010 is 10)."},
};

constexpr std::array kExitStatus{
    Paragraphs{"0", "Success."},
    Paragraphs{"1",
               "A file could not be read or written, standard output could not be written, not "
               "every message was accepted by the port, a received dump's checksum did not "
               "match, no dump came before --timeout, or an unexpected error."},
    Paragraphs{"2", "Bad usage: an unknown command or option, a number that is not one."},
    Paragraphs{"130", "Interrupted (Ctrl-C)."},
    Paragraphs{"143", "Stopped by SIGTERM."},
    Paragraphs{"129", "Stopped by SIGHUP (the terminal closed)."},
};

constexpr std::array kEnvironment{
    Paragraphs{"VOXTRAIL_MIDI_API",
               "The MIDI system the window and the commands use (alsa or jack). The --midi-api "
               "option wins over it. Unset, the first system that starts is used."},
    Paragraphs{"JACK_DEFAULT_SERVER", "The JACK server to use, when JACK is the MIDI system."},
};

// The terms are command lines to be copied: manualPage passes them through roffName, which makes
// every dash a typed minus sign.
constexpr std::array kExamples{
    Paragraphs{"voxtrail names bank.syx", "The 32 voice names of a bank."},
    Paragraphs{"voxtrail check *.syx", "Which files are sound 32-voice banks, one finding a line."},
    Paragraphs{"voxtrail ports", "The MIDI output ports, numbered for --port."},
    Paragraphs{"voxtrail send bank.syx 4 --as voice --channel 2 --port 0",
               "Voice 4 as one single-voice dump on channel 2."},
    Paragraphs{"voxtrail receive --port 0 -o backup.syx",
               "Back up a synthesizer: the next dump it sends, into a file."},
    Paragraphs{"voxtrail send backup.syx --as bank --port 0",
               "Restore it: the whole bank as one 32-voice dump."},
};

// Options whose value names a MIDI port; the listing they take names from is the one their
// description names (voxtrail ports --input for input ports).
constexpr std::array<std::string_view, 2> kPortOptions{"--port", "--request-from"};
// Compared with the part of the CLI11 type name before any colon. An option with a type name of
// its own, such as the C of --channel, is not matched here and has to be recognised by its
// validator.
constexpr std::array<std::string_view, 4> kNumberTypes{"INT", "UINT", "FLOAT", "NUMBER"};

bool isNumber(CLI::Option& opt, std::string_view valueName) {
    if (std::find(kNumberTypes.begin(), kNumberTypes.end(), valueName) != kNumberTypes.end())
        return true;
    // CLI11 looks the validator up by name and throws when the option has none of that name, so
    // the exception is the ordinary answer "not a number".
    try {
        opt.get_validator(std::string(kDecimalValidator));
        return true;
    } catch (const CLI::OptionNotFound&) {
        return false;
    }
}

// "changes,voice,bank" gives three words. An empty list gives none, and a comma at the very end
// adds no empty word, because the loop stops once nothing is left; two commas in a row do give an
// empty word.
std::vector<std::string> splitWords(std::string_view list) {
    std::vector<std::string> words;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        words.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return words;
}

OptionDoc describeOption(CLI::Option& opt) {
    OptionDoc doc;
    // Short names go in before long ones. synopsis relies on this order when it takes names.back()
    // to show the long name wherever there is one.
    for (const std::string& s : opt.get_snames()) doc.names.push_back("-" + s);
    for (const std::string& l : opt.get_lnames()) doc.names.push_back("--" + l);
    doc.description = opt.get_description();
    doc.required = opt.get_required();
    // The largest number of values serves twice: more than one marks the option as repeating, and
    // zero, tested below, marks a flag, which returns before any value kind is chosen.
    doc.repeats = opt.get_items_expected_max() > 1;
    for (const CLI::Option* needed : opt.get_needs()) doc.needs.push_back(needed->get_name());
    // No dashed names means a positional, known by its own name, such as FILE. A named option gets
    // its value name from its type further down.
    if (doc.names.empty()) doc.valueName = opt.get_name();
    if (opt.get_items_expected_max() == 0) return doc;  // a flag

    // "TEXT:{changes,voice,bank}": the type, then what each check says of the value.
    const std::string type = opt.get_type_name();
    // A view into type, which therefore has to stay alive until the end of the function. Without a
    // colon, find gives npos and the view covers the whole name.
    const std::string_view typeName = std::string_view(type).substr(0, type.find(':'));
    // For "TEXT:{changes,voice,bank}" open is 4 and close is 24, so 18 characters are taken from
    // position 6: the list without its braces.
    if (const std::size_t open = type.find(":{"); open != std::string::npos) {
        const std::size_t close = type.find('}', open);
        doc.words = splitWords(std::string_view(type).substr(open + 2, close - open - 2));
    }
    if (!doc.names.empty()) doc.valueName = typeName;

    const bool port = std::any_of(doc.names.begin(), doc.names.end(), [](const std::string& n) {
        return std::find(kPortOptions.begin(), kPortOptions.end(), n) != kPortOptions.end();
    });
    // The order of the tests matters. A fixed word list wins over everything, port options come
    // before the number test so that they complete to port names, and whatever nothing else claims
    // is taken for a file.
    if (!doc.words.empty()) {
        doc.kind = ValueKind::Words;
    } else if (port) {
        doc.kind = doc.description.find("ports --input") != std::string::npos
                       ? ValueKind::InputPort
                       : ValueKind::OutputPort;
    } else if (doc.names.empty() && doc.valueName == "COMMAND") {
        doc.kind = ValueKind::Command;
    } else if (isNumber(opt, typeName)) {
        doc.kind = ValueKind::Number;
    } else {
        doc.kind = ValueKind::Files;
        // TEXT is CLI11's name for a plain string and tells a reader nothing, so the manual shows
        // FILE, or PORT for the port options below; a type name set on the option itself is kept.
        if (doc.valueName == "TEXT") doc.valueName = "FILE";
    }
    if ((doc.kind == ValueKind::OutputPort || doc.kind == ValueKind::InputPort) &&
        doc.valueName == "TEXT") {
        doc.valueName = "PORT";
    }
    return doc;
}

bool isHelpFlag(const OptionDoc& o) {
    return std::find(o.names.begin(), o.names.end(), "--help") != o.names.end();
}

// ---- the manual page (man(7) macros) ----

// Text for roff: a backslash shown as one, no line taken for a request, and the dashes of an
// option named in the text ("--midi-api") minus signs, so it can be copied and typed.
std::string roff(std::string_view text) {
    // A dash starts an option only when the character before it is neither a letter, a digit nor
    // another dash; from there dashes become minus signs until a character that is no dash,
    // letter, digit or underscore. In "--midi-api" all three dashes change, while the one in
    // "single-voice" stays a hyphen. previous starts as a space, so text may begin with an option.
    std::string out;
    bool inOption = false;
    char previous = ' ';
    for (char c : text) {
        const bool wordChar = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        if (c == '-' && !inOption && previous != '-' &&
            std::isalnum(static_cast<unsigned char>(previous)) == 0)
            inOption = true;
        else if (c != '-' && !wordChar)
            inOption = false;
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && inOption) {
            out += "\\-";
        } else {
            out += c;
        }
        previous = c;
    }
    // roff reads a line that starts with a dot or an apostrophe as a request; the zero-width \& in
    // front prevents it. Only the start of the text is guarded, so a text with line breaks inside
    // would need more.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A name that is typed: every dash a minus sign.
std::string roffName(std::string_view name) {
    // Dashes are the only characters changed, so a backslash in a name would still reach roff as
    // an escape.
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string roffValue(const OptionDoc& o) {
    // A word list is shown as its choices, each in italics: changes|voice|bank. Any other kind
    // shows its value name.
    if (o.kind == ValueKind::Words) {
        std::string out;
        for (const std::string& w : o.words)
            out += (out.empty() ? "" : "|") + ("\\fI" + w + "\\fR");
        return out;
    }
    return "\\fI" + roffName(o.valueName) + "\\fR";
}

std::string roffOptionTerm(const OptionDoc& o) {
    std::string out;
    for (const std::string& n : o.names)
        out += (out.empty() ? "" : ", ") + ("\\fB" + roffName(n) + "\\fR");
    // A positional has no names to list, so its value name stands alone, with dots when it
    // repeats.
    if (o.names.empty()) return "\\fI" + roffName(o.valueName) + "\\fR" + (o.repeats ? "..." : "");
    if (o.kind != ValueKind::None) out += " " + roffValue(o);
    return out;
}

std::string synopsis(const CommandDoc& c) {
    // The --help flag alone does not earn the "[options]" mark, as manualPage mentions it once for
    // all commands. Required options are written out with their values, and an optional positional
    // goes in brackets.
    std::string out = "\\fBvoxtrail " + roffName(c.name) + "\\fR";
    if (std::any_of(c.options.begin(), c.options.end(),
                    [](const OptionDoc& o) { return !o.required && !isHelpFlag(o); }))
        out += " [\\fIoptions\\fR]";
    for (const OptionDoc& o : c.options)
        if (o.required) out += " \\fB" + roffName(o.names.back()) + "\\fR " + roffValue(o);
    for (const OptionDoc& p : c.positionals) {
        const std::string shown =
            "\\fI" + roffName(p.valueName) + "\\fR" + (p.repeats ? "..." : "");
        out += " " + (p.required ? shown : "[" + shown + "]");
    }
    return out;
}

template <std::size_t N>
void appendTerms(std::string& out, const std::array<Paragraphs, N>& rows, bool bold) {
    // .TP takes the next line as the term and what follows as its indented text, so neither may
    // contain a line break of its own before the text starts.
    for (const Paragraphs& row : rows)
        out += ".TP\n" + std::string(bold ? "\\fB" : "") + roffName(row.term) +
               (bold ? "\\fR" : "") + "\n" + roff(row.text) + "\n";
}

void appendOption(std::string& out, const OptionDoc& o) {
    out += ".TP\n" + roffOptionTerm(o) + "\n" + roff(o.description);
    for (const std::string& n : o.needs) out += " (needs " + roffName(n) + ")";
    out += "\n";
}

// ---- shell completion ----

std::string joinNames(const std::vector<OptionDoc>& options) {
    std::string out;
    for (const OptionDoc& o : options)
        for (const std::string& n : o.names) out += (out.empty() ? "" : " ") + n;
    return out;
}

std::string commandNames(const std::vector<CommandDoc>& commands) {
    std::string out;
    for (const CommandDoc& c : commands) out += (out.empty() ? "" : " ") + c.name;
    return out;
}

std::string bashKind(const OptionDoc& o, const std::vector<CommandDoc>& commands) {
    // The result is a shell command for a case branch of _voxtrail_value, run there as it stands.
    // The helpers it names are defined in kBashHelpers, and their names have to agree.
    switch (o.kind) {
        case ValueKind::Words: {
            std::string words;
            for (const std::string& w : o.words) words += (words.empty() ? "" : " ") + w;
            return "_voxtrail_words \"" + words + "\"";
        }
        case ValueKind::Files:
            return "_voxtrail_files";
        case ValueKind::OutputPort:
            return "_voxtrail_ports output";
        case ValueKind::InputPort:
            return "_voxtrail_ports input";
        case ValueKind::Command:
            return "_voxtrail_words \"" + commandNames(commands) + "\"";
        case ValueKind::None:
        case ValueKind::Number:
            break;
    }
    // The shell's no-op, which keeps the case branch valid and offers nothing.
    return ":";
}

// clang-format off
constexpr const char* kBashHelpers = R"sh(_voxtrail_words() {
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
}

_voxtrail_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

# The port names voxtrail ports lists ("N: NAME"), through the MIDI system the line names.
_voxtrail_ports() {
    local program=${COMP_WORDS[0]} line api='' i
    # shellcheck disable=SC2088 # a tilde typed on the line, expanded here
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    local args=(ports)
    [[ $1 == input ]] && args+=(--input)
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == --midi-api ]] && api=${COMP_WORDS[i + 1]}
    done
    [[ -n $api ]] && args+=(--midi-api "$api")
    # What is typed so far, without its backslashes and opening quote (never evaluated).
    local typed=${cur//\\/}
    typed=${typed#[\"\']}
    while IFS= read -r line; do
        [[ $line =~ ^[0-9]+:\ (.*)$ ]] || continue
        [[ ${BASH_REMATCH[1]} == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "${BASH_REMATCH[1]}")")
    done < <("$program" "${args[@]}" 2>/dev/null)
}

)sh";

// The driver that the generated functions serve. _voxtrail_command assigns options, takesValue and
// positionals, which are locals of _voxtrail: bash lets a called function see its caller's locals,
// and the helpers read cur in the same way. The argument kinds are picked by position: with
// "files+" and two files already typed, n is 2 and kinds[2] is empty, so the last kind is used
// because its plus sign says it repeats. Without the plus sign nothing is offered.
constexpr const char* kBashMain = R"sh(
_voxtrail() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    local i command='' commandAt=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]} commandAt=$i
            break
        fi
    done
    if [[ -z $command ]]; then
        _voxtrail_words "$_voxtrail_top"
        return
    fi
    local options='' takesValue='' positionals=''
    _voxtrail_command "$command" || return
    if [[ " $takesValue " == *" $prev "* ]]; then
        _voxtrail_value "$command $prev"
        return
    fi
    if [[ $cur == -* ]]; then
        _voxtrail_words "$options"
        return
    fi
    # Which argument this is: the words before it that are neither options nor their values.
    local n=0 skip=''
    for ((i = commandAt + 1; i < COMP_CWORD; i++)); do
        if [[ -n $skip ]]; then skip='' && continue; fi
        if [[ " $takesValue " == *" ${COMP_WORDS[i]} "* ]]; then skip=1 && continue; fi
        [[ ${COMP_WORDS[i]} == -* ]] || ((n++))
    done
    local kinds
    read -ra kinds <<<"$positionals"
    ((${#kinds[@]})) || return
    local kind=${kinds[n]}
    if [[ -z $kind ]]; then
        kind=${kinds[-1]}
        [[ $kind == *+ ]] || return
    fi
    _voxtrail_argument "${kind%+}"
}

complete -F _voxtrail voxtrail
)sh";
// clang-format on

std::string zshQuoted(std::string_view text) {
    // Nothing can be escaped inside single quotes, so an apostrophe closes the string, adds an
    // escaped quote and opens it again: it's becomes it'\''s. The caller supplies the outer
    // quotes.
    std::string out;
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out;
}

// Text inside an _arguments option description: its brackets and colons are zsh's own syntax.
std::string zshSpecText(std::string_view text) {
    // The _arguments escapes go in first and the shell quoting last. The other way round, the
    // backslash that zshQuoted adds for an apostrophe would itself be doubled and the quoting
    // would break.
    std::string out;
    for (char c : text) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return zshQuoted(out);
}

std::string zshAction(const OptionDoc& o, const std::vector<CommandDoc>& commands) {
    // Builds "(changes voice bank)", the form in which _arguments takes a fixed set of matches.
    // The size is above 1 once a word follows the opening bracket, so the first word gets no space
    // before it.
    auto list = [](const std::vector<std::string>& words) {
        std::string out = "(";
        for (const std::string& w : words) out += (out.size() > 1 ? " " : "") + w;
        return out + ")";
    };
    switch (o.kind) {
        case ValueKind::Words:
            return list(o.words);
        case ValueKind::Files:
            return "_files";
        case ValueKind::OutputPort:
            return "_voxtrail_ports output";
        case ValueKind::InputPort:
            return "_voxtrail_ports input";
        case ValueKind::Command: {
            std::vector<std::string> names;
            for (const CommandDoc& c : commands) names.push_back(c.name);
            return list(names);
        }
        case ValueKind::None:
        case ValueKind::Number:
            break;
    }
    // To _arguments an action of a single space means that a value is required but there are no
    // matches to offer; an empty string would not say the same.
    return " ";
}

// exclusions: what the option rules out; by default, its other names.
std::string zshOptionSpec(const OptionDoc& o, const std::vector<CommandDoc>& commands,
                          std::string exclusions = {}) {
    // All the names go into the list, so that typing one of them withdraws the others as well.
    if (exclusions.empty() && o.names.size() > 1) {
        for (const std::string& n : o.names) exclusions += (exclusions.empty() ? "" : " ") + n;
    }
    std::string out = "'";
    if (!exclusions.empty()) out += "(" + exclusions + ")";
    // With several names the quotes close around a brace list, which the shell expands into one
    // specification per name: '(-L --follow)'{-L,--follow}'[...]'. With a single name everything
    // stays in one quoted string. A positional must not come here, as names would be empty.
    if (o.names.size() > 1) {
        out += "'{";
        for (std::size_t i = 0; i < o.names.size(); ++i) out += (i ? "," : "") + o.names[i];
        out += "}'";
    } else {
        out += o.names.front();
    }
    out += "[" + zshSpecText(o.description) + "]";
    if (o.kind != ValueKind::None)
        out += ":" + zshSpecText(o.valueName) + ":" + zshQuoted(zshAction(o, commands));
    return out + "'";
}

// clang-format off
constexpr const char* kZshHead = R"sh(#compdef voxtrail
# zsh completion for voxtrail(1), made from voxtrail's own command-line definition.

# The port names voxtrail ports lists ("N: NAME"), through the MIDI system the line names.
_voxtrail_ports() {
  local -a args names expl
  args=(ports)
  [[ $1 == input ]] && args+=(--input)
  [[ -n ${opt_args[--midi-api]} ]] && args+=(--midi-api ${opt_args[--midi-api]})
  names=(${(f)"$(${~program} $args 2>/dev/null)"})
  names=(${${(M)names:#<->: *}#<->: })
  _wanted ports expl 'MIDI port' compadd -a names
}

_voxtrail() {
  local program=$words[1] curcontext=$curcontext state line ret=1
  local -A opt_args
  local -a commands
  commands=(
)sh";
// clang-format on

}  // namespace

// CLI11 hides an option whose group is empty, and so do these records. Positionals of the
// top-level app are left out too.
std::vector<OptionDoc> describeOptions(CLI::App& app) {
    std::vector<OptionDoc> docs;
    for (CLI::Option* opt : app.get_options({}))
        if (!opt->get_group().empty() && opt->nonpositional()) docs.push_back(describeOption(*opt));
    return docs;
}

std::vector<CommandDoc> describeCommands(CLI::App& app) {
    std::vector<CommandDoc> commands;
    // The empty filter matters: it lists every subcommand defined, whereas get_subcommands without
    // arguments gives only those parsed from a command line.
    for (CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_group().empty()) continue;  // hidden
        CommandDoc c{sub->get_name(), sub->get_description(), {}, {}};
        for (CLI::Option* opt : sub->get_options({})) {
            if (opt->get_group().empty()) continue;
            (opt->nonpositional() ? c.options : c.positionals).push_back(describeOption(*opt));
        }
        commands.push_back(std::move(c));
    }
    return commands;
}

// Builds the page from top to bottom in the usual section order. Text goes through roff and names
// through roffName, while the literal pieces are already roff and must keep their double
// backslashes. Each request has to start a line, so every piece ends with a line break before the
// next begins. The date and version come from the caller, so the same definition and facts give
// the same page.
std::string manualPage(CLI::App& app, const ManualFacts& facts) {
    const std::vector<CommandDoc> commands = describeCommands(app);
    std::string out;
    out += ".\\\" voxtrail(1): made from voxtrail's own command-line definition at build time.\n";
    out += ".TH VOXTRAIL 1 \"" + facts.date + "\" \"Voxtrail " + facts.version +
           "\" \"User Commands\"\n";
    out += ".nh\n";  // option names are not to be broken across lines
    out += ".SH NAME\nvoxtrail \\- " + roff(kName) + "\n";
    out +=
        ".SH SYNOPSIS\n.B voxtrail\n.br\n.B voxtrail\n.I command\n.RI [ options \"] [\" arguments "
        "]\n";
    out += ".br\n.B voxtrail \\-\\-help\n.br\n.B voxtrail \\-\\-version\n";
    out += ".SH DESCRIPTION\n";
    for (const Paragraphs& p : kDescription) out += ".PP\n" + roff(p.text) + "\n";
    out += ".SH OPTIONS\n";
    for (const OptionDoc& o : describeOptions(app)) appendOption(out, o);
    out += ".PP\nEvery command also takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR: its own help.\n";
    out += ".SH COMMANDS\n";
    for (const CommandDoc& c : commands) {
        out +=
            ".SS " + roffName(c.name) + "\n" + synopsis(c) + "\n.PP\n" + roff(c.description) + "\n";
        // Arguments come before options. The help flag is left out, since the OPTIONS section has
        // said that every command takes it.
        for (const OptionDoc& p : c.positionals) appendOption(out, p);
        for (const OptionDoc& o : c.options)
            if (!isHelpFlag(o)) appendOption(out, o);
    }
    out += ".SH EXIT STATUS\n";
    appendTerms(out, kExitStatus, true);
    out += ".SH ENVIRONMENT\n";
    appendTerms(out, kEnvironment, true);
    out += ".SH FILES\n";
    out += ".TP\n.I " + roffName(facts.docDir) + "/examples/demo.syx\n" +
           roff("A bank of 32 simple voices to try the commands on.") + "\n";
    out += ".TP\n.I " + roffName(facts.moduleDir) + "/\n" +
           roff("The window, loaded only when voxtrail runs without arguments, and the MIDI "
                "systems, loaded only by the commands that use MIDI.") + "\n";
    out += ".SH EXAMPLES\n";
    for (const Paragraphs& row : kExamples)
        out += ".TP\n.B " + roffName(row.term) + "\n" + roff(row.text) + "\n";
    out += ".SH SEE ALSO\n.BR jackd (1),\n.BR aconnect (1)\n";
    return out;
}

std::string bashCompletion(CLI::App& app) {
    const std::vector<CommandDoc> commands = describeCommands(app);
    std::string out =
        "# bash completion for voxtrail(1), made from voxtrail's own command-line definition.\n\n";
    out += kBashHelpers;
    // The words offered before a command has been typed: the top-level options and the command
    // names. _voxtrail reads this variable when it runs.
    out += "_voxtrail_top=\"" + joinNames(describeOptions(app)) + " " + commandNames(commands) +
           "\"\n\n";

    // What each command takes: its options, those of them that take a value, its arguments.
    out += "_voxtrail_command() {\n    case $1 in\n";
    for (const CommandDoc& c : commands) {
        // Only options that take a value. The driver looks the previous word up in this list to
        // tell whether a value is being completed, and skips such values when it counts arguments.
        std::vector<OptionDoc> valued;
        for (const OptionDoc& o : c.options)
            if (o.kind != ValueKind::None) valued.push_back(o);
        // One kind per positional, in order, with a plus sign when it repeats: a single repeating
        // file argument gives "files+". Kinds other than files and commands become "none", which
        // has no branch in _voxtrail_argument and so offers nothing.
        std::string positionals;
        for (const OptionDoc& p : c.positionals)
            positionals += (positionals.empty() ? "" : " ") +
                           std::string(p.kind == ValueKind::Files     ? "files"
                                       : p.kind == ValueKind::Command ? "commands"
                                                                      : "none") +
                           (p.repeats ? "+" : "");
        out += "        " + c.name + ")\n";
        out += "            options=\"" + joinNames(c.options) + "\"\n";
        out += "            takesValue=\"" + joinNames(valued) + "\"\n";
        out += "            positionals=\"" + positionals + "\"\n";
        out += "            ;;\n";
    }
    // The failing status for an unknown command makes _voxtrail return before it uses the empty
    // lists.
    out += "        *) return 1 ;;\n    esac\n}\n\n";

    out += "_voxtrail_value() {\n    case $1 in\n";
    for (const CommandDoc& c : commands)
        for (const OptionDoc& o : c.options) {
            // Flags take no value and numbers have nothing to offer; without a branch the case
            // does nothing for them.
            if (o.kind == ValueKind::None || o.kind == ValueKind::Number) continue;
            // One pattern covers all names of the option, as in "send -p"|"send --port", and is
            // matched against the command and the previous word joined by a space. The quotes keep
            // that space inside the pattern.
            std::string pattern;
            for (const std::string& n : o.names)
                pattern += (pattern.empty() ? "" : "|") + ("\"" + c.name + " " + n + "\"");
            out += "        " + pattern + ") " + bashKind(o, commands) + " ;;\n";
        }
    out += "    esac\n}\n\n";

    out += "_voxtrail_argument() {\n    case $1 in\n";
    out += "        files) _voxtrail_files ;;\n";
    out += "        commands) _voxtrail_words \"" + commandNames(commands) + "\" ;;\n";
    out += "    esac\n}\n";
    out += kBashMain;
    return out;
}

std::string zshCompletion(CLI::App& app) {
    const std::vector<CommandDoc> commands = describeCommands(app);
    // The head has to come first, because zsh's completion setup looks for #compdef on the first
    // line of a file. It ends inside the open commands=( list, which the loop below fills and the
    // closing bracket after it ends.
    std::string out = kZshHead;
    for (const CommandDoc& c : commands)
        out += "    '" + zshQuoted(c.name) + ":" + zshQuoted(c.description) + "'\n";
    out += "  )\n  _arguments -C \\\n";
    // --help and --version end the line: nothing may come with them.
    for (const OptionDoc& o : describeOptions(app))
        out += "    " + zshOptionSpec(o, commands, "- *") + " \\\n";
    // The first word goes to the command state and the rest to the argument state. The double
    // colon after the star makes zsh cut words down to the remaining arguments, which is why
    // $words[1] below is the command and no longer voxtrail.
    out += "    '1: :->command' \\\n    '*:: :->argument' && ret=0\n";
    out += "  case $state in\n";
    out += "    command) _describe -t commands 'voxtrail command' commands && ret=0 ;;\n";
    // Puts the command into the completion context, so that a user's styles can apply to one
    // command. The head declares curcontext local, so the change ends with the function.
    out += "    argument)\n      curcontext=${curcontext%:*:*}:voxtrail-$words[1]:\n";
    out += "      case $words[1] in\n";
    for (const CommandDoc& c : commands) {
        out += "        " + c.name + ")\n          _arguments -s";
        for (const OptionDoc& o : c.options)
            out += " \\\n            " + zshOptionSpec(o, commands);
        for (std::size_t i = 0; i < c.positionals.size(); ++i) {
            const OptionDoc& p = c.positionals[i];
            // Positions count from 1, so the first positional, i = 0, becomes '1:FILE:_files'. A
            // repeating one becomes '*:' and takes all remaining words. Two colons mark an
            // argument that may be left out.
            const std::string position = p.repeats ? "*" : std::to_string(i + 1);
            out += " \\\n            '" + position + (p.required || p.repeats ? ":" : "::") +
                   zshSpecText(p.valueName) + ":" + zshQuoted(zshAction(p, commands)) + "'";
        }
        out += " && ret=0\n          ;;\n";
    }
    // Loading the file only defines the functions, so the last line calls _voxtrail for the
    // completion that caused the loading.
    out += "      esac\n      ;;\n  esac\n  return ret\n}\n\n_voxtrail \"$@\"\n";
    return out;
}

}  // namespace voxtrail::app
