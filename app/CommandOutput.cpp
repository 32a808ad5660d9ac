// The commands' records in lines and in JSON; see CommandOutput.h.
#include "CommandOutput.h"

#include "CommandSupport.h"
#include "FrontWords.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace voxtrail::app {

// Turns voices, read problems and file checks into output: lines appended to a string, or members
// and objects pushed into a JsonWriter. The caller owns the writer and its nesting:
// writeVoiceMembers and writeErrors add to an object that is already open, while writeVoice and
// writeCheck open and close one of their own. writeErrors takes its reasons from problemReason, so
// JSON and any text line built on that function use the same words. Nothing is kept between calls.
std::string problemReason(const ScanProblem& problem) {
    const std::string skipped = "skipped: ";
    switch (problem.code) {
        case ScanCode::CannotRead:
            // Goes to the return at the end, which hands out the problem's own detail; a value
            // outside the enumerators ends there too.
            break;
        case ScanCode::StreamTooLarge:
            return readFailureText({ReadCode::TooLarge, {}});
        case ScanCode::TooLarge:
            // The shift by 20 divides bytes by 1,048,576 and drops any fraction: a limit of
            // 16,777,216 bytes would show as 16.
            return skipped + "larger than " + std::to_string(kLargestScannedFile >> 20) +
                   " MiB, too large for DX7 data";
        case ScanCode::Fifo:
            return skipped + "a FIFO, not read";
        case ScanCode::Socket:
            return skipped + "a socket, not read";
        case ScanCode::Device:
            return skipped + "a device, not read";
        case ScanCode::NotRegularFile:
            return skipped + "not a regular file, not read";
        case ScanCode::FolderAgain:
            return skipped + "a folder already read";
        case ScanCode::FolderAgainThroughLink:
            return skipped + "a folder already read (through a symbolic link)";
        case ScanCode::SameFile:
            return skipped + "the same file as " + problem.detail;
    }
    return problem.detail;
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
    // The first 16 bytes take the colon, a number of at most 11 characters for a 32-bit int, and
    // two spaces. The rest takes a plain name, which the size test above holds to kNameLength, and
    // its line break.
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
    // Voice 7 with a plain ten-byte name gives 1 + 1 + 2 + 10 + 1 = 15 bytes; a name that is not
    // plain leaves only the 4 before it.
    const auto tailSize = static_cast<std::size_t>(at - tail);
    const std::size_t start = out.size();
    // Growing may move the buffer, so shownPath must not be a view into out, and the line pointer
    // is taken only afterwards.
    out.resize(start + shownPath.size() + tailSize);
    char* line = out.data() + start;
    std::memcpy(line, shownPath.data(), shownPath.size());
    std::memcpy(line + shownPath.size(), tail, tailSize);
    if (plain) return;
    out += displayNameOut(name);
    out += '\n';
}

void writeVoiceMembers(JsonWriter& json, std::string_view path, int number,
                       std::string_view nameBytes) {
    json.key("file").text(path);
    json.key("voice").number(number);
    json.key("name").nameBytes(nameBytes);
}

void writeVoice(JsonWriter& json, std::string_view path, int number, std::string_view nameBytes) {
    json.beginObject();
    writeVoiceMembers(json, path, number, nameBytes);
    json.endObject();
}

void writeErrors(JsonWriter& json, const std::vector<ScanProblem>& errors) {
    // Opened and closed even when the list is empty, so the member is there for a reader to find
    // in either case.
    json.key("errors").beginArray(JsonWriter::Layout::Lines);
    for (const ScanProblem& e : errors) {
        json.beginObject();
        json.key("file").text(e.path);
        json.key("reason").text(problemReason(e));
        json.endObject();
    }
    json.endArray();
}

void writeCheck(JsonWriter& json, std::string_view path, std::string_view holds,
                const FileCheck& check) {
    json.beginObject();
    json.key("file").text(path);
    json.key("holds").text(holds);
    json.key("sound").boolean(check.sound());
    json.key("findings").beginArray(JsonWriter::Layout::Lines);
    for (const FileFinding& f : check.findings) {
        json.beginObject();
        json.key("severity").text(f.finding.severity == BankFinding::Severity::Error ? "error"
                                                                                     : "warning");
        json.key("voice").number(f.finding.voice);
        json.key("name").nameBytes(f.finding.voiceName);
        // "at byte 4104: " as the text lines have it, without the colon.
        std::string_view where = f.where;
        // The test for empty comes first, as back() on an empty view is undefined; a finding
        // without a place keeps an empty text.
        while (!where.empty() && (where.back() == ' ' || where.back() == ':'))
            where.remove_suffix(1);
        json.key("where").text(where);
        json.key("text").text(f.finding.text);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

}  // namespace voxtrail::app
