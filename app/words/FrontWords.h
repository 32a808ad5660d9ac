// What both front ends, the command line and the window, say in the same words.
#pragma once

#include "FileWriter.h"
#include "VoiceFile.h"
#include "VoiceName.h"

#include <string>
#include <string_view>

namespace voxtrail {

//! What the program says when a file of voices cannot be opened.
inline constexpr std::string_view kCannotOpenInput = "Could not open input data file.";
//! What the program says when a file cannot be written.
inline constexpr std::string_view kCannotOpenOutput = "Could not open output data file.";
//! What follows a target's name when it is the bank being read.
inline constexpr std::string_view kIsTheBankBeingRead = "is the bank being read";

//! One patch-list entry: a blank, then the name bytes up to the first zero byte.
inline std::string patchListEntry(std::string_view nameBytes) {
    // Built by append: GCC 12 warns falsely (-Wrestrict) on " " + std::string at -O3.
    std::string entry(1, ' ');
    entry.append(nameUpToZero(nameBytes));
    return entry;
}

//! Why a file of voices could not be read: the system's words, or the program's for a
//! file over the limit.
inline std::string readFailureText(const Outcome<ReadCode>& read) {
    switch (read.code) {
        case ReadCode::Ok:
        case ReadCode::Failed:
            break;
        case ReadCode::TooLarge:
            return "larger than " + std::to_string(kVoiceFileLimit >> 20) + " MiB, not read";
    }
    return read.detail;
}

//! Why a write did not happen, said after the target's name.
inline std::string writeFailureText(const WriteResult& written) {
    switch (written.code) {
        case WriteCode::IsInput:
            return std::string(kIsTheBankBeingRead);
        case WriteCode::Ok:
        case WriteCode::Kept:  // the callers say what the file holds
        case WriteCode::Exists:
        case WriteCode::Failed:
            break;
    }
    return written.detail;
}

//! Why a voice's report was not written once its send ran through.
inline std::string reportFailureText(const WriteResult& written) {
    // The target became a file of voices after its check.
    if (written.code == WriteCode::Kept) return "the report could not be written";
    return writeFailureText(written);
}

//! Why a received dump is not under the name asked for (path): asked, the write there.
inline std::string notKeptThereText(std::string_view path, const WriteResult& asked) {
    if (asked.code == WriteCode::Exists) return std::string(path) + " appeared while waiting";
    return "could not write " + std::string(path) + ": " + writeFailureText(asked);
}

}  // namespace voxtrail
