// A file of voices read once into memory: every command and the window take names, voices,
// checks and dumps from these bytes, so what is checked is what is sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voxtrail {

//! The most a file of voices may hold: far above any archive's file (a Standard MIDI
//! file with thousands of banks is a few megabytes), low enough to keep memory in hand.
inline constexpr std::size_t kVoiceFileLimit = 64u << 20;  // 64 MiB

struct VoiceFileBytes {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::string error;         //!< errno text, or "larger than 64 MiB", when not ok
    int errorCode = 0;         //!< its errno value (EFBIG for a file over the limit)
    bool regularFile = false;  //!< a regular file (not a pipe or a device)
    explicit operator bool() const { return ok; }
};

//! Reads the whole of path. Folders are refused (EISDIR); a FIFO with no writer reads as
//! empty instead of waiting; a file or stream longer than kVoiceFileLimit is refused.
[[nodiscard]] VoiceFileBytes readVoiceFile(const std::string& path);

}  // namespace voxtrail
