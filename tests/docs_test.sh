#!/usr/bin/env bash
# The manual page and the bash completion that the build writes, against voxtrail's own
# help: every command and option the help shows is in the manual, and completion offers
# every command, every option and the values of every option that takes one of a set.
# Usage: docs_test.sh VOXTRAIL DIR  (DIR holds voxtrail.1 and voxtrail.bash-completion)
set -u
program=$1
dir=$2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The command's help, option and argument lines: "  -o,--output FILE   text".
helpLines() { "$program" help "$1" | sed -n '/^Positionals:/,/^$/p;/^Options:/,/^$/p' | grep '^  [^ ]'; }

commands=$("$program" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z0-9-]*\) .*/\1/p')
[ "$(wc -w <<<"$commands")" -ge 8 ] || fail "--help lists too few commands: $commands"

# ---- the version, one text both ways ----
version=$("$program" --version)
[[ $version =~ ^voxtrail\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version prints '$version'"
# version says the same, then the MIDI systems built in.
[ "$("$program" version | head -n 1)" = "$version" ] || fail "version and --version differ"
midiSystems=$("$program" version | sed -n '2s/^MIDI systems: //p')
[ -n "$midiSystems" ] || fail "version names no MIDI systems"
grep -qF "\"Voxtrail ${version#voxtrail }\"" "$dir/voxtrail.1" || fail "manual: not of $version"

# ---- the manual page ----
manual=$(sed 's/\\-/-/g' "$dir/voxtrail.1")
for option in --help --version; do
    grep -qF "\\fB$option\\fR" <<<"$manual" || fail "manual: no $option"
done
for c in $commands; do
    section=$(sed -n "/^\\.SS $c\$/,/^\\.S[SH] /p" <<<"$manual")
    if [ -z "$section" ]; then
        fail "manual: no section for $c"
        continue
    fi
    grep -qF "$("$program" help "$c" | head -n 1)" <<<"$section" || fail "manual: $c's description differs"
    while read -r first _; do
        for name in ${first//,/ }; do
            case $name in
                -h | --help) ;;
                -*) grep -qF "\\fB$name\\fR" <<<"$section" || fail "manual: $c lacks $name" ;;
                *) grep -qF "\\fI$name\\fR" <<<"$section" || fail "manual: $c lacks argument $name" ;;
            esac
        done
    done < <(helpLines "$c")
done

# groff's own check of the page, where man-db is installed.
if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$dir/voxtrail.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "manual: groff warns: $warnings"
fi
# The zsh completion parses, where zsh is installed.
if command -v zsh >/dev/null 2>&1; then
    zsh -n "$dir/_voxtrail" || fail "_voxtrail does not parse"
fi

# ---- bash completion ----
# shellcheck source=/dev/null
source "$dir/voxtrail.bash-completion"
# complete WORD...: what completing the last word offers, one a line.
complete() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _voxtrail
    printf '%s\n' "${COMPREPLY[@]}"
}
offers() {  # offers "WORD..." EXPECTED...
    local got line=$1
    got=$(eval "complete $line")
    shift
    for want in "$@"; do
        grep -qxF -- "$want" <<<"$got" || fail "completing $line offers no $want (got: ${got//$'\n'/ })"
    done
}

# shellcheck disable=SC2086,SC2046
offers "voxtrail ''" $commands --help --version
# shellcheck disable=SC2046
offers "voxtrail s" $(grep '^s' <<<"$commands")
complete voxtrail s | grep -qv '^s' && fail "completing 's' offers words without s"
for c in $commands; do
    while read -r first type _; do
        [[ $first == -* ]] || continue
        # shellcheck disable=SC2086
        offers "voxtrail $c -" ${first//,/ }
        if [[ $type == *":{"*"}" ]]; then # "--as TEXT:{changes,voice,bank}"
            values=${type#*:\{}
            values=${values%\}}
            # shellcheck disable=SC2086
            offers "voxtrail $c ${first##*,} ''" ${values//,/ }
        fi
    done < <(helpLines "$c")
done

# Values of a set, and file names for banks and output files.
fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
touch "$fixture/bank one.syx" "$fixture/backup.syx"
offers "voxtrail send '$fixture/bank one.syx' --as ''" changes voice bank
offers "voxtrail messages x.syx --as v" voice
# shellcheck disable=SC2086
[ "$midiSystems" = none ] || offers "voxtrail ports --midi-api ''" ${midiSystems//,/}
offers "voxtrail names '$fixture/ba'" "$fixture/backup.syx" "$fixture/bank one.syx"
offers "voxtrail receive --port 0 -o '$fixture/bac'" "$fixture/backup.syx"
offers "voxtrail help r" report receive
# Port names, from the program's own port listing (a stand-in here: no MIDI system needed).
cat >"$fixture/voxtrail" <<'LISTING'
#!/bin/sh
[ "$1" = ports ] || exit 2
if [ "$2" = --input ]; then echo "0: Keys:out"; else printf '0: Synth A:in\n1: Synth B:in\n'; fi
LISTING
chmod +x "$fixture/voxtrail"
offers "'$fixture/voxtrail' send x.syx --port ''" 'Synth\ A:in' 'Synth\ B:in'
offers "'$fixture/voxtrail' send x.syx --port 'Synth\ B'" 'Synth\ B:in'
offers "'$fixture/voxtrail' receive --port ''" 'Keys:out'
offers "'$fixture/voxtrail' receive --port 0 --request-from ''" 'Synth\ A:in'
[ -z "$(complete voxtrail send bank.syx '')" ] || fail "a voice number is completed with something"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
