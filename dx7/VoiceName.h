// A voice's name as lists show it.
#pragma once

#include <cstddef>
#include <string_view>

namespace voxtrail {

//! A name's bytes up to the first zero byte (all of them when there is none): the name
//! as the patch list and searches take it.
constexpr std::string_view nameUpToZero(std::string_view nameBytes) {
    // Found by hand: a library call costs more than ten bytes, and searches ask this for
    // every voice of an archive.
    std::size_t length = 0;
    while (length < nameBytes.size() && nameBytes[length] != '\0') ++length;
    return nameBytes.substr(0, length);
}

}  // namespace voxtrail
