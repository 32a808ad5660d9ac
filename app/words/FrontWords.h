// What both front ends, the command line and the window, say in the same words.
#pragma once

#include "VoiceName.h"

#include <string>
#include <string_view>

namespace voxtrail {

//! What the program says when a file of voices cannot be opened.
inline constexpr std::string_view kCannotOpenInput = "Could not open input data file.";
//! What the program says when a file cannot be written.
inline constexpr std::string_view kCannotOpenOutput = "Could not open output data file.";

//! One patch-list entry: a blank, then the name bytes up to the first zero byte.
inline std::string patchListEntry(std::string_view nameBytes) {
    // Built by append: GCC 12 warns falsely (-Wrestrict) on " " + std::string at -O3.
    std::string entry(1, ' ');
    entry.append(nameUpToZero(nameBytes));
    return entry;
}

}  // namespace voxtrail
