// The one way Voxtrail writes a file: the content whole, or the target left as it was,
// without turning a link, a device or a shared file into something else.
#pragma once

#include "Outcome.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

struct WriteOptions {
    //! Files that are never written (the bank being read): a target that is the same file,
    //! also through links, is refused before anything is created or changed.
    std::vector<std::string> protectedInputs;
    //! False: a path that names anything (a file, a folder, a link, even a dangling one)
    //! is never written; the new file takes the name atomically, so a file that appears
    //! meanwhile is never replaced either (WriteCode::Exists).
    bool replaceExisting = true;
    //! When set, an existing regular file (also through links) is first read, and kept as
    //! it is when this says so of its content (WriteCode::Kept): a file of voices
    //! given by mistake as an output.
    std::function<bool(std::string_view content)> keepExisting;
    //! False: the file is not flushed to disk on its own; a caller writing many files calls
    //! flushWrites once they are all written.
    bool flushEach = true;
};

//! What a write came to. The detail is the system's errno text for Failed and Exists.
enum class WriteCode {
    Ok,
    IsInput,  // the target is one of the protected inputs; nothing was written
    Exists,   // replaceExisting was false and the path is taken; nothing was written
    Kept,     // keepExisting asked to keep the file there; nothing was written
    Failed,   // the system refused
};
using WriteResult = Outcome<WriteCode>;

//! Writes content as the whole of path.
//! - A missing file, or a regular file with one link in a folder this process can write to,
//!   is replaced atomically: a temporary file in the same folder, flushed to disk, then
//!   renamed; an existing file's permission bits, owner and group are kept.
//! - A symbolic link is followed (through chains) and the file it names written as above;
//!   the link stays.
//! - Anything else that exists (a device, a FIFO, a file with several links, in a folder
//!   this process cannot write to, or whose owner it could not give the new file) is
//!   written in place, and a regular file is cut to the new length only after the write.
//! - With replaceExisting false, only a new file is created (see WriteOptions).
//! The temporary file never outlives SIGINT, SIGTERM or SIGHUP.
WriteResult writeFileWhole(const std::string& path, std::string_view content,
                           const WriteOptions& options = {});

//! While one lives, the handlers that remove a temporary file on SIGINT, SIGTERM and SIGHUP
//! stay installed from one write to the next, rather than set and reset for each file: for
//! a program writing thousands of files. Nested sessions share them.
class WriteSession {
public:
    WriteSession();
    ~WriteSession();
    WriteSession(const WriteSession&) = delete;
    WriteSession& operator=(const WriteSession&) = delete;

private:
    struct Handlers;
    std::unique_ptr<Handlers> m_handlers;
};

//! Flushes to disk everything written to the file system that holds path's folder (after
//! writes with flushEach false).
WriteResult flushWrites(const std::string& path);

//! The checks writeFileWhole makes before it writes, to run before a long operation:
//! creates and changes nothing.
WriteResult checkWritable(const std::string& path, const WriteOptions& options = {});

}  // namespace voxtrail
