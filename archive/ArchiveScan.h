// The archive scan: every file under a set of paths (folders read recursively, in natural
// name order), read and recognised on every core, handed back in that order whatever the
// threads do. Links are taken as fd and ripgrep take them: a path is followed whatever it
// names (a FIFO given as a path is read to its end); inside folders, names starting with
// '.' are left out, FIFOs, devices and sockets are never opened, and symbolic links are
// followed only when asked (a folder reached again is then not read twice). What cannot be
// read is told and skipped.
#pragma once

#include "FileVoices.h"
#include "VoiceFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace voxtrail {

//! A file that was read: its path as reached from the paths given, and its DX7 voices.
//! The voices and hashes are the scan's own, there until the callback given them returns.
struct ScannedFile {
    std::string path;
    std::span<const FileVoice> voices;
    //! Set when voices were taken from a damaged bank: what is wrong with it.
    std::string damage;
    //! Each voice's soundHash, when the scan was asked for them (ScanCallbacks::hashSounds).
    std::span<const std::uint64_t> soundHashes;
    //! What the file holds (RecognisedFile::description), when the scan was asked for it
    //! (ScanCallbacks::describeFiles).
    std::string description;
};

//! Why something under the paths was not read.
enum class ScanCode : std::uint8_t {
    // Could not be opened or read: an error.
    CannotRead,      //!< detail: the system's errno text
    StreamTooLarge,  //!< a stream (a FIFO given as a path) longer than kVoiceFileLimit
    // Left out on purpose.
    TooLarge,                //!< a file larger than kLargestScannedFile
    Fifo,                    //!< met inside a folder: never opened
    Socket,                  //!< the same
    Device,                  //!< the same
    NotRegularFile,          //!< the same, of no kind above
    FolderAgain,             //!< a folder already read (named twice)
    FolderAgainThroughLink,  //!< a folder already read, reached again through a link
    SameFile,                //!< detail: the path the file was read under
};

//! Something under the paths that was not read.
struct ScanProblem {
    enum class Kind {
        Unreadable,  // could not be opened or read: an error
        Skipped,     // left out on purpose: not a regular file, a folder met again, too large
    };
    std::string path;
    ScanCode code = ScanCode::CannotRead;
    std::string detail;

    Kind kind() const {
        return code == ScanCode::CannotRead || code == ScanCode::StreamTooLarge ? Kind::Unreadable
                                                                                : Kind::Skipped;
    }
};

//! A file that readVoiceFile could not read (read is not ok), as a problem of the scan.
ScanProblem unreadableFile(std::string path, const VoiceFileBytes& read);

//! Files larger than this are not read: no file of DX7 data comes near it.
inline constexpr std::size_t kLargestScannedFile = kVoiceFileLimit;

struct ScanCallbacks {
    //! Each file read, in natural path order, on the calling thread.
    std::function<void(ScannedFile&&)> file;
    //! Each problem, in its place in that order, on the calling thread.
    std::function<void(const ScanProblem&)> problem;
    //! Called now and then on the calling thread while the scan runs: files handed back so
    //! far, and files found so far (still growing while folders are being listed).
    std::function<void(std::size_t done, std::size_t found)> progress;
    //! When set, the reading threads hash every voice's sound (ScannedFile::soundHashes).
    bool hashSounds = false;
    //! When set, the reading threads describe every file (ScannedFile::description).
    bool describeFiles = false;
    //! When set, symbolic links met inside folders are followed too (--follow).
    bool followLinks = false;
    //! Files are read in batches through an io_uring where the system has one; with this
    //! set, one call at a time (the same outcomes: the tests compare both).
    bool oneCallAtATime = false;
    //! Set from anywhere to stop the scan early.
    const std::atomic<bool>* cancel = nullptr;
};

struct ScanTotals {
    std::size_t files = 0;    // files read
    std::size_t errors = 0;   // problems of kind Unreadable
    std::size_t skipped = 0;  // problems of kind Skipped
    bool cancelled = false;
};

//! Scans paths (files or folders) in the order given, with `workers` threads reading
//! (0: one per core).
ScanTotals scanArchive(const std::vector<std::string>& paths, const ScanCallbacks& callbacks,
                       unsigned workers = 0);

//! Whether a voice name matches a pattern as `find` reads it: without regard to case;
//! with '*' or '?' the whole name (trailing blanks aside) must match, otherwise the
//! pattern is a part of the name.
bool voiceNameMatches(std::string_view name, std::string_view pattern);

}  // namespace voxtrail
