// The DX7 voices a file holds, numbered as the program lists them: the one place where
// the archive scan asks what a file's bytes are.
#pragma once

#include "PackedVoice.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voxtrail {

struct RecognisedFile;

//! One voice of a file: its number in the file (1..N) and its packed record.
struct FileVoice {
    int number = 0;
    PackedVoice voice;
};

//! Every DX7 voice in a file's bytes, in file order: the whole records of a damaged bank
//! the file starts with (see wholeRecordsOfDamagedBank), then the voices the recogniser
//! finds; none for a file without DX7 voices.
std::vector<FileVoice> voicesOfFile(std::span<const std::uint8_t> bytes);
//! The same in place of what `voices` held, keeping its room: the archive scan fills the
//! same lists again and again. damage, when given, is set to what is wrong with a damaged
//! bank whose records were taken, and cleared otherwise.
void voicesOfFile(std::span<const std::uint8_t> bytes, std::vector<FileVoice>& voices,
                  std::string* damage = nullptr);
//! The same for a file already recognised.
void voicesOfFile(const RecognisedFile& file, std::span<const std::uint8_t> bytes,
                  std::vector<FileVoice>& voices, std::string* damage = nullptr);

}  // namespace voxtrail
