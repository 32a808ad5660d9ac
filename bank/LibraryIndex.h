// The library: every DX7 voice of an archive in one list, in natural path order, with how
// many exact copies of each sound the archive holds, searched by name as find searches.
// Plain data for any front end; the archive scan fills it (see ops/LibraryScan.h).
#pragma once

#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

//! One voice of the archive.
struct LibraryVoice {
    std::uint32_t file = 0;    //!< into LibraryIndex::files()
    std::int32_t number = 0;   //!< in its file, 1..N
    std::uint32_t sound = 0;   //!< the number of its sound (the duplicates rule), 0, 1, 2 ...
    bool firstOfSound = false; //!< the first copy of its sound in path order
    PackedVoice voice;
};

//! A file the voices came from.
struct LibraryFile {
    std::string path;       //!< as reached from the paths given
    std::string shownPath;  //!< relative to the folder it was found under
    std::string damage;     //!< set when its voices are the whole records of a damaged bank
};

//! The files and voices that arrived since the last batch (from the scan's thread).
struct LibraryBatch {
    std::vector<LibraryFile> files;
    //! Their voices, in order; each `file` counts from the first file of this batch.
    std::vector<LibraryVoice> voices;
};

class LibraryIndex {
public:
    //! Appends a batch: its files get the numbers after the files already here.
    void append(LibraryBatch&& batch);
    void clear();

    std::size_t size() const { return m_size; }
    const LibraryVoice& voice(std::size_t row) const {
        const Chunk& chunk = chunkOf(row);
        return chunk.voices[row - chunk.first];
    }
    const LibraryFile& file(std::uint32_t number) const { return m_files[number]; }
    std::size_t fileCount() const { return m_files.size(); }
    std::size_t soundCount() const { return m_copies.size(); }
    //! How many voices of the archive (so far) have this row's sound: 1 for a voice
    //! without copies.
    std::uint32_t copies(std::size_t row) const { return m_copies[voice(row).sound]; }

    //! The rows whose names match pattern as find matches them (an empty pattern: every
    //! row), from row `from` on; onePerSound keeps only each sound's first copy.
    std::vector<std::uint32_t> filter(std::string_view pattern, bool onePerSound,
                                      std::size_t from = 0) const;

private:
    // The voices as the batches brought them: each batch's list is kept as it came (never
    // copied again as the library grows), with each row's name, ASCII letters folded to
    // lower case and cut at its first zero byte (zeros after it), which the search reads.
    struct Chunk {
        std::size_t first = 0;  // the row of voices[0]
        std::vector<LibraryVoice> voices;
        std::vector<std::array<char, kNameLength>> foldedNames;
    };
    const Chunk& chunkOf(std::size_t row) const;
    template <class Keep>
    void searchChunk(const Chunk& chunk, std::size_t from, std::string_view folded, Keep keep) const;

    std::vector<LibraryFile> m_files;
    std::vector<Chunk> m_chunks;
    std::size_t m_size = 0;
    //! Copies of each sound so far, by sound number.
    std::vector<std::uint32_t> m_copies;
};

//! The shown path of a file reached under one of roots: relative to the root folder it
//! was found under; a file given itself shows its own name.
std::string shownLibraryPath(std::string_view path, std::span<const std::string> roots);

}  // namespace voxtrail
