// Many named files read while the ones before them are being worked on: one thread opens
// and reads them a batch at a time, each as readVoiceFile reads it; the caller gets each
// file in the order given while the next ones are being read.
#pragma once

#include "VoiceFile.h"

#include <functional>
#include <string>
#include <vector>

namespace voxtrail {

//! Reads each path as readVoiceFile(path, wait) reads it, a few files ahead of the caller,
//! and hands each to `each` on the calling thread, in the order given. A FIFO, a device or
//! anything else that is no regular file is read in its turn, after the files before it
//! were handed over. A single path is read on the calling thread. When `each` throws,
//! reading stops and the exception goes on to the caller.
void readFilesInOrder(const std::vector<std::string>& paths, StreamWait wait,
                      const std::function<void(const std::string& path, VoiceFileBytes&& file)>& each);

}  // namespace voxtrail
