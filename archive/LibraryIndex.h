// The library: every DX7 voice of an archive in one list, in natural path order, with how
// many exact copies of each sound the archive holds, searched by name as find searches.
// Plain data for any front end; the archive scan fills it (see ops/LibraryScan.h).
#pragma once

#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <memory>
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

//! The voices of one batch, in order: room for a fixed number made at once, in memory
//! the kernel can back with huge pages (filled 4 KiB at a time, 400,000 voices cost tens of
//! thousands of page faults, longer than reading the archive). Moved, never copied.
class LibraryVoices {
public:
    //! Room for this many voices (what one 2 MiB piece holds).
    static const std::size_t kRoom;

    LibraryVoices();
    ~LibraryVoices();
    LibraryVoices(LibraryVoices&&) noexcept;
    LibraryVoices& operator=(LibraryVoices&&) noexcept;

    //! False, and nothing added, once full.
    bool push_back(const LibraryVoice& voice);
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool full() const { return m_size == kRoom; }
    LibraryVoice& operator[](std::size_t k) { return m_data[k]; }
    const LibraryVoice& operator[](std::size_t k) const { return m_data[k]; }
    LibraryVoice* begin() { return m_data; }
    LibraryVoice* end() { return m_data + m_size; }
    //! Keeps the voices where they are for as long as it is held, wherever they are moved.
    std::shared_ptr<const void> memory() const { return m_memory; }

private:
    struct Memory;
    std::shared_ptr<Memory> m_memory;
    LibraryVoice* m_data = nullptr;
    std::size_t m_size = 0;
};

template <class Kept>
class BasicSoundTable;
class SoundsInPlace;

//! The sounds of the library's voices, numbered in the order first met (the duplicates
//! rule). A voice is compared with its sound's first voice where that voice is kept, in
//! the list's own memory, which this keeps alive: the library holds no second copy of its
//! sounds. For one thread (the scan's).
class LibrarySounds {
public:
    LibrarySounds();
    ~LibrarySounds();
    LibrarySounds(const LibrarySounds&) = delete;
    LibrarySounds& operator=(const LibrarySounds&) = delete;

    //! Sets `sound` and `firstOfSound` of voices[from] on; hashes: their soundHash, in order.
    void number(LibraryVoices& voices, std::size_t from, std::span<const std::uint64_t> hashes);

private:
    std::unique_ptr<BasicSoundTable<SoundsInPlace>> m_table;
    std::vector<std::shared_ptr<const void>> m_kept;  // the memory the sounds' first voices are in
    std::vector<std::uint32_t> m_ids;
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
    //! Their voices, in order; each `file` numbers the files of the whole scan (a file's
    //! voices may go on in the next batch).
    LibraryVoices voices;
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
    //! The rows among `rows` whose names match pattern, in their order: a search narrowed
    //! as more of a name is typed.
    std::vector<std::uint32_t> filterAmong(const std::vector<std::uint32_t>& rows,
                                           std::string_view pattern) const;
    //! Whether pattern is a plain part of a name (no '*', '?' or zero byte): every name
    //! matching a longer pattern that contains it then matches it too.
    static bool plainPattern(std::string_view pattern);

private:
    // The voices as the batches brought them: each batch's list is kept as it came (never
    // copied again as the library grows), with each row's name, ASCII letters folded to
    // lower case and cut at its first zero byte (zeros after it), which the search reads.
    struct Chunk {
        std::size_t first = 0;  // the row of voices[0]
        LibraryVoices voices;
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
