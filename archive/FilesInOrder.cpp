// Reading named files a few ahead of their use; see FilesInOrder.h.
#include "FilesInOrder.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace voxtrail {
namespace {

// The caller is woken for a batch of files, not for each one: a wake-up costs more than
// working on a bank. It takes what is there anyway when the reader has been slow for a
// while (a FIFO waiting for its writer), so that what was read before comes out.
constexpr std::size_t kBatch = 32;
constexpr auto kLongestWait = std::chrono::milliseconds(20);
// How far ahead the reader may go: in files, and in bytes (files may be up to 64 MiB).
constexpr std::size_t kMostAhead = 4 * kBatch;  // each with its descriptor open
constexpr std::size_t kMostBytesAhead = 16u << 20;

// A file read, and its descriptor, which the caller's thread closes once it is done with it:
// the reading thread is the one that sets the pace, and a close is a system call it need
// not wait for.
struct ReadFile {
    VoiceFileBytes file;
    int descriptor = -1;
    ReadFile(VoiceFileBytes f, int d) : file(std::move(f)), descriptor(d) {}
    ReadFile(ReadFile&& other) noexcept
        : file(std::move(other.file)), descriptor(std::exchange(other.descriptor, -1)) {}
    ReadFile& operator=(ReadFile&&) = delete;
    ~ReadFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

struct Handover {
    std::mutex lock;
    std::condition_variable filesThere;  // to the caller
    std::condition_variable roomThere;   // to the reader
    std::deque<ReadFile> files;
    std::size_t bytes = 0;
    bool finished = false;  // the reader has read its last path
    bool stop = false;      // the caller has stopped taking files
    bool wantsAny = false;  // the caller has waited long enough: one file will do

    bool batchReady() const {
        return finished || files.size() >= kBatch || bytes >= kMostBytesAhead / 2;
    }
};

void readAll(const std::vector<std::string>& paths, StreamWait wait, Handover& h) {
    for (const std::string& path : paths) {
        int descriptor = -1;
        VoiceFileBytes bytes = readVoiceFileLeavingOpen(path, wait, descriptor);
        ReadFile file(std::move(bytes), descriptor);
        const std::size_t size = file.file.bytes.size();
        std::unique_lock lock(h.lock);
        h.roomThere.wait(lock, [&] {
            return h.stop || h.files.empty() ||
                   (h.files.size() < kMostAhead && h.bytes + size <= kMostBytesAhead);
        });
        if (h.stop) return;
        const bool wasReady = h.batchReady();
        h.files.push_back(std::move(file));
        h.bytes += size;
        if (h.wantsAny || (!wasReady && h.batchReady())) h.filesThere.notify_one();
    }
    const std::lock_guard lock(h.lock);
    h.finished = true;
    h.filesThere.notify_one();
}

}  // namespace

void readFilesInOrder(const std::vector<std::string>& paths, StreamWait wait,
                      const std::function<void(const std::string&, VoiceFileBytes&&)>& each) {
    if (paths.size() == 1) {
        each(paths.front(), readVoiceFile(paths.front(), wait));
        return;
    }
    Handover h;
    std::jthread reader([&] { readAll(paths, wait, h); });
    // Stops the reader however the caller's work ends.
    struct StopReader {
        Handover& h;
        ~StopReader() {
            const std::lock_guard lock(h.lock);
            h.stop = true;
            h.roomThere.notify_one();
        }
    } stopReader{h};

    std::deque<ReadFile> taken;
    for (std::size_t next = 0; next < paths.size();) {
        {
            std::unique_lock lock(h.lock);
            if (!h.filesThere.wait_for(lock, kLongestWait, [&] { return h.batchReady(); })) {
                h.wantsAny = true;
                h.filesThere.wait(lock, [&] { return !h.files.empty() || h.finished; });
                h.wantsAny = false;
            }
            taken.swap(h.files);
            h.bytes = 0;
            h.roomThere.notify_one();
        }
        for (; !taken.empty(); taken.pop_front()) each(paths[next++], std::move(taken.front().file));
    }
}

}  // namespace voxtrail
