// What a file of DX7 data holds: its blocks (dumps, other Yamaha messages, raw voice data,
// the system-exclusive events of a Standard MIDI file), each with its kind and place, and
// the DX7 voices they hold, in file order. Works on bytes already in memory; no Qt.
//
// Recognition is strict: a dump is taken only when its header, its byte count and the F7
// that closes it agree (the channel nibble may be anything; a 32-voice dump's count may be
// 20 00 or 10 00). A wrong checksum is recorded, not refused. Bytes that belong to no
// message (a text header, padding, junk between messages) are skipped and counted.
//
// Headerless voice data is recognised only in a file of 4096 x k bytes that holds no F0 at
// all, when each 4096-byte block is plausible as 32 packed voices (see rawVoicesPlausible).
// A Standard MIDI file (also inside a RIFF RMID file) gives the system-exclusive events of
// its tracks, each joined from its F0 packet and F7 continuation packets.
#pragma once

#include "DumpFormat.h"
#include "FileForms.h"
#include "PackedVoice.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voxtrail {

struct FileBlock {
    BlockKind kind = BlockKind::OtherSysex;
    //! False when the message is cut short, or its F7 is not where its byte count puts it;
    //! such a block holds no voices.
    bool complete = true;
    std::size_t offset = 0;  //!< of its first byte in the file (in a MIDI file: of its event)
    std::size_t length = 0;  //!< of the message, F0 to F7 (in a MIDI file: joined)
    int channel = 0;         //!< 1..16 for a dump (the header's low nibble), else 0

    enum class Checksum : std::uint8_t { None, Right, Wrong };
    Checksum checksum = Checksum::None;  //!< None: the block carries no checksum
    std::uint8_t storedChecksum = 0;
    std::uint8_t computedChecksum = 0;

    int firstVoice = 0;  //!< index into RecognisedFile::voices of its first voice
    int voiceCount = 0;  //!< 32 for a bank or a raw block, 1 for a single voice, else 0

    std::string description;  //!< "a bank of 32 DX7 voices", "DX7II fractional scaling", ...

    //! Where the block's bytes are: in the file, or in RecognisedFile::midiMessages.
    std::size_t bytesAt = 0;
};

//! A DX7 voice found in a file, as a packed record (single voices are packed).
struct FoundVoice {
    PackedVoice voice;
    int block = 0;  //!< index into RecognisedFile::blocks
};

struct RecognisedFile {
    bool midiFile = false;           //!< a Standard MIDI file (MThd)
    std::vector<FileBlock> blocks;   //!< in file order
    std::vector<FoundVoice> voices;  //!< every DX7 voice, in file order
    std::size_t skippedBytes = 0;    //!< bytes that belong to no block
    //! One line: "32 banks of DX7 voices (1024 voices)", "a 4-op voice bank (DX21, DX27,
    //! DX100, TX81Z): no DX7 voices", "a Standard MIDI file with 2 DX7 banks", ...
    std::string description;
    //! Starts with a 32-voice dump header and holds no DX7 voices after its first block:
    //! read at a bank's fixed places, as every plain, damaged or short bank always was.
    bool plainBank = false;
    //! The system-exclusive messages of a MIDI file, each joined from its packets.
    std::vector<std::uint8_t> midiMessages;

    bool holdsDx7Voices() const { return !voices.empty(); }
    //! Whether any block was recognised at all (whole or damaged).
    bool holdsKnownBlocks() const { return !blocks.empty(); }
    //! The bytes of one block, F0 to F7 (raw blocks: their 4096 bytes).
    std::span<const std::uint8_t> blockBytes(const FileBlock& block,
                                             std::span<const std::uint8_t> file) const;
};

//! Recognises the blocks of a file's bytes. Linear in the file's size.
RecognisedFile recogniseFile(std::span<const std::uint8_t> bytes);

//! Whether 4096 bytes read as 32 packed voices look like DX7 voices (see FileRecogniser.cpp).
bool rawVoicesPlausible(std::span<const std::uint8_t> block);

//! How the commands and the window read a file's voices (see voicesToRead).
struct VoiceReading {
    enum class Rule : std::uint8_t {
        BankPlaces,  //!< 32 entries at a bank's fixed places, 0xFF past the end (as always)
        AsFound,     //!< the DX7 voices where they are, 1..N
    };
    Rule rule = Rule::BankPlaces;
    std::vector<PackedVoice> voices;
    //! Set when a file that is no plain bank holds no DX7 voices but known data (whole
    //! blocks covering at least half of it): another synthesizer's data, or the like.
    bool otherData = false;
    //! When otherData: the file's description, for the warning that says so.
    std::string warning;
    //! The voices are exactly one bank: 32 voices from one dump or one raw block.
    bool oneBank = false;
    int bankBlock = -1;  //!< that block, when oneBank and the file is not plain
};

//! The reading rule: a plain bank, and any file without DX7 voices, is read at a bank's
//! fixed places; every other file's DX7 voices are read where they are, in file order
//! (after the 32 records of a damaged bank the file starts with, which keep their places).
VoiceReading voicesToRead(const RecognisedFile& file, std::span<const std::uint8_t> bytes);

//! Whether the file starts with a damaged 32-voice dump: the reading rule keeps its 32
//! records at their places, before the DX7 voices found after it.
bool startsWithDamagedBank(const RecognisedFile& file, std::span<const std::uint8_t> bytes);

//! The whole voice records of a damaged 32-voice dump a file starts with (cut short, or
//! missing its checksum or F7), at a bank's fixed places, numbered 1..count as the patch
//! list numbers them: those that lie whole in the file, and, when DX7 voices follow, before
//! the first block that holds them. damage: what the dump is, "a DX7 32-voice dump cut
//! short (520 of 4104 bytes)". None for any other file.
struct DamagedBankRecords {
    std::size_t count = 0;
    std::string damage;
};
DamagedBankRecords wholeRecordsOfDamagedBank(const RecognisedFile& file,
                                             std::span<const std::uint8_t> bytes);

//! Whether bytes hold DX7 voices, whole or in a damaged bank: what no output may replace
//! unasked.
bool holdsDx7VoiceData(std::span<const std::uint8_t> bytes);

//! The 32 records at a bank's fixed places (after a 6-byte header), 0xFF past the end.
BankRecords recordsAtBankPlaces(std::span<const std::uint8_t> bytes);

}  // namespace voxtrail
