// The archive commands' shared output; see ArchiveOutput.h.
#include "ArchiveOutput.h"

#include "CommandSupport.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace voxtrail::app {
namespace {

constexpr auto kProgressAfter = std::chrono::seconds(1);
constexpr std::size_t kOutputPiece = 1 << 16;

void appendLatin1(std::string& out, unsigned char b) {
    out += static_cast<char>(0xC0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3F));
}

// The length of the valid UTF-8 sequence at s[i] (shortest form, no surrogates), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (b == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (b == 0xED && c1 >= 0xA0) return 0;  // surrogate
    if (b == 0xF0 && c1 < 0x90) return 0;   // overlong
    if (b == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return n;
}

void appendJsonText(std::string& out, std::string_view s, bool utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else if (b >= 0x80) {
            if (const std::size_t n = utf8 ? utf8Length(s, i) : 0; n != 0) {
                out.append(s.substr(i, n));
                i += n;
                continue;
            }
            appendLatin1(out, b);
        } else {
            out += static_cast<char>(b);
        }
        ++i;
    }
    out += '"';
}

}  // namespace

ArchiveRun::ArchiveRun()
    : m_terminal(::isatty(STDERR_FILENO) == 1), m_start(std::chrono::steady_clock::now()) {}

ScanTotals ArchiveRun::scan(const std::vector<std::string>& paths, bool hashSounds,
                            const std::function<void(ScannedFile&&)>& onFile) {
    m_start = std::chrono::steady_clock::now();
    ScanCallbacks callbacks;
    callbacks.hashSounds = hashSounds;
    callbacks.followLinks = followLinks;
    callbacks.file = [&](ScannedFile&& file) {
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
        if (p.kind == ScanProblem::Kind::Unreadable) errors.push_back(p);
        tellInOrder("voxtrail: " + displayName(p.path) + ": " + displayName(p.reason));
    };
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

void appendVoiceLine(std::string& out, std::string_view shownPath, int number,
                     std::string_view nameBytes) {
    // All ten name bytes, as stored: two names that differ after a zero byte are two names.
    const std::string_view name = nameBytes;
    // The line made in place and added at once: the archive commands print hundreds of
    // thousands of them. A name of printable ASCII shows as it is; any other byte goes
    // through the terminal-safe rule.
    const bool plain =
        name.size() <= static_cast<std::size_t>(kNameLength) &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    char tail[16 + kNameLength + 2];
    char* at = tail;
    *at++ = ':';
    at = std::to_chars(at, tail + 16, number).ptr;
    *at++ = ' ';
    *at++ = ' ';
    if (plain) {
        at = std::copy(name.begin(), name.end(), at);
        *at++ = '\n';
    }
    const auto tailSize = static_cast<std::size_t>(at - tail);
    const std::size_t start = out.size();
    out.resize(start + shownPath.size() + tailSize);
    char* line = out.data() + start;
    std::memcpy(line, shownPath.data(), shownPath.size());
    std::memcpy(line + shownPath.size(), tail, tailSize);
    if (plain) return;
    out += displayNameOut(name);
    out += '\n';
}

void appendJsonString(std::string& out, std::string_view s) {
    appendJsonText(out, s, true);
}

void appendJsonName(std::string& out, std::string_view nameBytes) {
    appendJsonText(out, nameBytes, false);
}

void appendJsonVoice(std::string& out, std::string_view path, int number,
                     std::string_view nameBytes) {
    out += "{\"file\": ";
    appendJsonString(out, path);
    out += ", \"voice\": ";
    out += std::to_string(number);
    out += ", \"name\": ";
    appendJsonText(out, nameBytes, false);
    out += '}';
}

void appendJsonErrors(std::string& out, const std::vector<ScanProblem>& errors) {
    out += "\"errors\": [";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"file\": ";
        appendJsonString(out, errors[i].path);
        out += ", \"reason\": ";
        appendJsonString(out, errors[i].reason);
        out += '}';
    }
    out += errors.empty() ? "]" : "\n]";
}

void appendJsonCheck(std::string& document, const std::string& path, const std::string& holds,
                     const FileCheck& check) {
    document += document.empty() ? "\n  " : ",\n  ";
    document += "{\"file\": ";
    appendJsonString(document, path);
    document += ", \"holds\": ";
    appendJsonString(document, holds);
    document += check.sound() ? ", \"sound\": true" : ", \"sound\": false";
    document += ", \"findings\": [";
    for (std::size_t i = 0; i < check.findings.size(); ++i) {
        const FileFinding& f = check.findings[i];
        document += i == 0 ? "\n    " : ",\n    ";
        document += f.finding.severity == BankFinding::Severity::Error
                        ? "{\"severity\": \"error\""
                        : "{\"severity\": \"warning\"";
        document += ", \"voice\": " + std::to_string(f.finding.voice);
        document += ", \"name\": ";
        appendJsonText(document, f.finding.voiceName, false);
        document += ", \"where\": ";
        // "at byte 4104: " as the text lines have it, without the colon.
        std::string_view where = f.where;
        while (!where.empty() && (where.back() == ' ' || where.back() == ':'))
            where.remove_suffix(1);
        appendJsonString(document, where);
        document += ", \"text\": ";
        appendJsonString(document, f.finding.text);
        document += '}';
    }
    document += check.findings.empty() ? "]}" : "\n  ]}";
}

}  // namespace voxtrail::app
