// Voices that sound the same across an archive, whatever their names, files, headers or
// checksums: exact copies, near copies (a few parameters apart) and names shared by
// different sounds. Fed the files of an archive scan in path order; the groups are ready
// once the last file is in. What a front end prints of them is its own.
#pragma once

#include "ArchiveScan.h"
#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

//! One voice met: its file (by its number among the files added with voices), its number
//! in the file and its name.
struct MetVoice {
    std::uint32_t file;
    std::int32_t number;
    std::array<char, kNameLength> name;

    std::string_view nameView() const { return {name.data(), name.size()}; }
};

//! Groups of voices (numbers of voices met) in the order of their first voice, members in
//! path order: group g is members[start[g], start[g + 1]).
struct VoiceGroups {
    std::vector<std::uint32_t> start{0};
    std::vector<std::uint32_t> members;

    std::size_t size() const { return start.size() - 1; }
    std::span<const std::uint32_t> operator[](std::size_t g) const {
        return std::span(members).subspan(start[g], start[g + 1] - start[g]);
    }
    void add(std::span<const std::uint32_t> group);
};

class DuplicateFinder {
public:
    DuplicateFinder();
    ~DuplicateFinder();
    DuplicateFinder(const DuplicateFinder&) = delete;
    DuplicateFinder& operator=(const DuplicateFinder&) = delete;

    //! The next file of the scan (made with ScanCallbacks::hashSounds), shown as `shown`;
    //! a file without voices is not kept.
    void add(const ScannedFile& file, std::string shown);

    std::size_t voiceCount() const;
    std::size_t distinctCount() const;
    const MetVoice& voice(std::uint32_t v) const;
    //! The shown paths of the files with voices, by number.
    const std::vector<std::string>& files() const { return m_files; }

    //! The exact copies: each sound met more than once, in the order of its first voice.
    VoiceGroups copies() const;
    //! Names shared by voices of different sounds (trailing blanks aside, letters in either
    //! case): the first voice of each sound with the name.
    VoiceGroups sharedNames() const;

    //! Near copies within maxChanges (1 to kMostNearChanges) of one another, linked through
    //! each other: groups of two voices or more (two copies of one sound are one), in the
    //! order of their first voice. Asked once every file is in.
    VoiceGroups nearCopies(int maxChanges);
    //! After nearCopies: how many parameters voice v differs in from voice `first`.
    int changesBetween(std::uint32_t first, std::uint32_t v) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::vector<std::string> m_files;
};

}  // namespace voxtrail
