// A file of voices as every command and the window use it: read once, recognised, its
// voices by the reading rule; its check per DX7 block; and the bank a whole-bank send of
// it would carry. One home for what both front ends do with a file.
#pragma once

#include "BankCheck.h"
#include "DumpFormat.h"
#include "FileRecogniser.h"
#include "VoiceFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace voxtrail {

struct VoiceSource {
    VoiceFileBytes file;  //!< check file.ok() first; its code says why not
    RecognisedFile recognised;
    VoiceReading reading;
    explicit operator bool() const { return file.ok(); }
    //! The voices as the patch list numbers them, 1..count().
    int count() const { return static_cast<int>(reading.voices.size()); }
};

//! Reads path once (see readVoiceFile) and recognises it.
[[nodiscard]] VoiceSource openVoiceSource(const std::string& path,
                                          StreamWait wait = defaultStreamWait());
//! The same for bytes already in memory.
VoiceSource voiceSourceOf(std::vector<std::uint8_t> bytes);
//! The same for a file already read (a failed read gives a failed source).
VoiceSource voiceSourceOf(VoiceFileBytes file);

//! A finding of a file's check: where in the file (empty when the file has one DX7
//! block, "at byte 4104: " otherwise) and what, numbered as the patch list numbers voices.
struct FileFinding {
    std::string where;
    BankFinding finding;
};

struct FileCheck {
    std::vector<FileFinding> findings;
    bool dx7Voices = false;  //!< the file holds DX7 voices at all
    bool sound() const;      //!< DX7 voices, and no errors in any DX7 block
};

//! Checks each DX7 block of a file. A plain bank whose first dump is damaged, and a file
//! without DX7 voices, are checked as one bank from their first byte, as always.
FileCheck checkVoiceSource(const VoiceSource& source);

//! What a whole-bank send of a file would carry, or why there is none.
struct BankToSend {
    enum class Outcome : std::uint8_t {
        Ready,        //!< records hold the bank; check holds its findings (warnings only)
        NotSound,     //!< one bank, not sound: sent only when forced, records as read
        NotOneBank,   //!< DX7 voices, but not exactly one bank of them: see convert
        NoDx7Voices,  //!< another synthesizer's data, never sent as DX7 voices
    };
    Outcome outcome = Outcome::Ready;
    BankRecords records{};
    FileCheck check;
};
BankToSend bankToSend(const VoiceSource& source);

//! For a file of several banks: the 32-voice block (a dump or a raw block) that holds voice
//! number (1..count(), as the patch list numbers them), and which of the file's banks it is
//! (1..banks). Nothing when that voice is in no such block (a single voice, a damaged
//! first bank) or the file holds fewer than two banks.
struct BankOfVoice {
    int block = -1;
    int bank = 0;
    int banks = 0;
    int firstNumber = 0;  //!< the patch-list number of its first voice
};
std::optional<BankOfVoice> bankOfVoice(const VoiceSource& source, int number);

//! The bank that bankOfVoice names, as bankToSend gives a one-bank file: its records and
//! its own block's check.
BankToSend bankToSend(const VoiceSource& source, const BankOfVoice& bank);

}  // namespace voxtrail
