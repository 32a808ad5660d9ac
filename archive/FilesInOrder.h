// Many named files read while the ones before them are being worked on: one thread opens
// and reads the files one after another, in the order given, exactly as a loop over them
// would; the caller gets each file in that order while the next ones are being read.
#pragma once

#include "VoiceFile.h"

#include <functional>
#include <string>
#include <vector>

namespace voxtrail {

//! Reads each path with readVoiceFile(path, wait), one at a time and in order, a few files
//! ahead of the caller, and hands each to `each` on the calling thread, in that order. A
//! single path is read on the calling thread. When `each` throws, reading stops and the
//! exception goes on to the caller.
void readFilesInOrder(const std::vector<std::string>& paths, StreamWait wait,
                      const std::function<void(const std::string& path, VoiceFileBytes&& file)>& each);

}  // namespace voxtrail
