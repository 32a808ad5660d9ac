// Opening and reading many small files at once, for the archive scan: through an io_uring
// where the system offers one (the opens, the checks, the reads and the closes of a batch
// each asked of the kernel in one call), else one call at a time. Both ways check the
// same things in the same order: a file is opened without blocking, then what was opened
// is checked, and read only when it is a regular file of a size DX7 data can have.
#pragma once

#include "LargeMemory.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace voxtrail {

//! A file to open: name relative to the folder descriptor dirFd (AT_FDCWD: a path), with
//! open flags (O_RDONLY and the like).
struct FileToRead {
    int dirFd;
    const char* name;
    int flags;
};

//! What became of a file.
struct FileRead {
    enum class Outcome {
        Read,        // bytes is the whole file
        NotRegular,  // opened, found to be no regular file (mode), not read
        TooLarge,    // a regular file larger than asked for, not read
        Failed,      // error: an open, check or read failed
    };
    Outcome outcome = Outcome::Failed;
    int error = 0;   // the errno, for Failed
    mode_t mode = 0;  // the file's mode, for NotRegular
    dev_t device = 0;  // which file it is, for Read: the same file reached by two paths
    ino_t inode = 0;
    //! The whole status its descriptor gave, for every outcome but a failed open.
    struct stat status {};
    //! The file's bytes, for Read: valid until the reader's next batch.
    std::span<const std::uint8_t> bytes;
    //! For NotRegular and TooLarge, when the batch was asked to keep them open: the open
    //! descriptor, now the caller's to read and close.
    int descriptor = -1;
};

//! What becomes of the descriptors of files opened but not read.
enum class Unread : std::uint8_t {
    Closed,    //!< closed with the others
    KeptOpen,  //!< handed to the caller (FileRead::descriptor): a FIFO opened is read
};

//! Reads batches of files on one thread (each reading thread has its own).
class FileBatchReader {
public:
    //! With useRing false, or where the system has no io_uring, one call at a time.
    explicit FileBatchReader(bool useRing = true);
    ~FileBatchReader();
    FileBatchReader(const FileBatchReader&) = delete;
    FileBatchReader& operator=(const FileBatchReader&) = delete;

    //! Whether batches go through an io_uring.
    bool usesRing() const;

    //! Opens, checks and reads files, each up to `largest` bytes; out[k] tells of files[k].
    //! Every descriptor opened is closed again before this returns, but those of files not
    //! read when `unread` keeps them open.
    void read(std::span<const FileToRead> files, std::size_t largest, std::vector<FileRead>& out,
              Unread unread = Unread::Closed);

private:
    struct Ring;
    std::unique_ptr<Ring> m_ring;  // null: one call at a time
    LargeBuffer m_buffer;                              // the bytes of the small files
    std::vector<std::vector<std::uint8_t>> m_larger;  // those read one call at a time
};

}  // namespace voxtrail
