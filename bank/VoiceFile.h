// A file of voices read once into memory: every command and the window take names, voices,
// checks and dumps from these bytes, so what is checked is what is sent.
#pragma once

#include "Outcome.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voxtrail {

//! The most a file of voices may hold: far above any archive's file (a Standard MIDI
//! file with thousands of banks is a few megabytes), low enough to keep memory in hand.
inline constexpr std::size_t kVoiceFileLimit = 64u << 20;  // 64 MiB

//! What tells a file from one put in its place: where it lives (device and inode), its
//! size and when it last changed, as the descriptor read from gives them.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  //!< since the epoch
    bool operator==(const FileStamp&) const = default;
};

//! What a read came to. The detail is the system's errno text for Failed.
enum class ReadCode : std::uint8_t {
    Ok,
    Failed,    //!< the system refused (a folder: EISDIR)
    TooLarge,  //!< more than kVoiceFileLimit
};

struct VoiceFileBytes : Outcome<ReadCode> {
    std::vector<std::uint8_t> bytes;
    int errorCode = 0;             //!< the errno value when not ok (EFBIG for TooLarge)
    bool regularFile = false;      //!< a regular file (not a pipe or a device)
    std::uint64_t statedSize = 0;  //!< the size a regular file had when opened
    FileStamp identity;            //!< of what was read, taken from its descriptor
};

//! How a read treats a FIFO, a pipe or a character device: a stream whose end is whenever
//! its writer closes it.
enum class StreamWait : std::uint8_t {
    Never,      //!< takes what the stream holds at the moment; a FIFO with no writer is empty
    ForWriter,  //!< waits for a writer and reads until it closes, as cat does; a signal
                //!< that interrupts the wait (a handler without SA_RESTART) ends it (EINTR)
};

//! The wait of reads not given one: Never, so that the window and whatever reads many
//! files never hang on one; the command line asks for ForWriter for the files it is named.
StreamWait defaultStreamWait();
void setDefaultStreamWait(StreamWait wait);

//! Reads the whole of path. Folders are refused (EISDIR); a file or stream longer than
//! kVoiceFileLimit is refused (EFBIG).
[[nodiscard]] VoiceFileBytes readVoiceFile(const std::string& path,
                                           StreamWait wait = defaultStreamWait());
//! How readVoiceFile opens a file: read-only and without blocking, so that opening a FIFO
//! with no writer does not hang (whether to wait for one is decided once it is known what
//! was opened).
inline constexpr int kVoiceFileOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

//! For a reader of many files that opens them itself (kVoiceFileOpenFlags) and takes the
//! status of each descriptor: reads an opened file by readVoiceFile's rules. The
//! descriptor stays the caller's.
[[nodiscard]] VoiceFileBytes readOpenedVoiceFile(int descriptor, const struct stat& status,
                                                 StreamWait wait);
//! For the same reader: a regular file it read whole, with the status of the descriptor
//! it read from, as readVoiceFile gives it.
[[nodiscard]] VoiceFileBytes voiceFileRead(std::span<const std::uint8_t> bytes,
                                           const struct stat& status);

}  // namespace voxtrail
