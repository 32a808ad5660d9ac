// Gathering the DX7 voices of many inputs, in order: files as given, folders read
// recursively in natural name order (bank2 before bank10). What convert (and whatever
// else works on a whole archive) starts from; writing them anywhere is the caller's part.
#pragma once

#include "FileRecogniser.h"
#include "PackedVoice.h"
#include "VoiceDump.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

//! One file read for a collection.
struct CollectedFile {
    std::string path;
    bool read = false;           //!< false: error says why
    std::string error;           //!< errno text
    std::string description;     //!< what the file holds (RecognisedFile::description)
    std::string damage;          //!< set when a damaged bank's whole records were taken
    std::size_t firstVoice = 0;  //!< into VoiceCollection::voices
    std::size_t voiceCount = 0;
};

struct VoiceCollection {
    std::vector<CollectedFile> files;  //!< in the order read
    std::vector<PackedVoice> voices;   //!< every DX7 voice, in file order
};

//! Below zero when a sorts before b, zero only for equal names, above zero otherwise:
//! letters without regard to case, runs of digits by their value, ties by bytes.
int compareNaturally(std::string_view a, std::string_view b);

//! Reads inputs (files, or folders: every file below them, recursively, in natural order;
//! names starting with '.' inside folders are left out, and links to folders are not
//! followed). Each file's voices are the DX7 voices recognised in it (never another
//! synthesizer's data); onFile, when given, hears of each file as it is done.
VoiceCollection collectVoices(const std::vector<std::string>& inputs,
                              const std::function<void(const CollectedFile&)>& onFile = {});

//! How many clean 32-voice banks hold count voices.
inline std::size_t cleanBankCount(std::size_t count) {
    return (count + kVoicesPerBank - 1) / kVoicesPerBank;
}

//! Bank b (0-based) of voices as a clean 32-voice dump on channel 1: voices 32b .. 32b+31
//! in order, the last bank filled up with the DX7's initial voice.
SysexBytes cleanBank(const std::vector<PackedVoice>& voices, std::size_t b);

}  // namespace voxtrail
