// A file's voices as the archive scan hands them round: thousands of lists going from
// thread to thread, their memory from one pool of large pieces.
#pragma once

#include "FileVoices.h"
#include "LargeMemory.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voxtrail {

using FileVoiceList = std::vector<FileVoice, LargePoolAllocator<FileVoice>>;

//! voicesOfFile (see FileVoices.h) into a pooled list.
void voicesOfFile(std::span<const std::uint8_t> bytes, FileVoiceList& voices,
                  std::string* damage = nullptr);
void voicesOfFile(const RecognisedFile& file, std::span<const std::uint8_t> bytes,
                  FileVoiceList& voices, std::string* damage = nullptr);

}  // namespace voxtrail
