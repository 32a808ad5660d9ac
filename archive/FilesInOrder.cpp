// Reading named files a few ahead of their use; see FilesInOrder.h.
#include "FilesInOrder.h"

#include "FileBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

namespace voxtrail {
namespace {

// Files are opened and read a batch at a time, and the caller is woken for a batch, not
// for each file: a wake-up costs more than working on a bank. It takes what is there
// anyway when the reader has been slow for a while (a FIFO waiting for its writer), so
// that what was read before comes out.
constexpr std::size_t kBatch = 32;
constexpr auto kLongestWait = std::chrono::milliseconds(20);
// How far ahead the reader may go: in files, and in bytes (files may be up to 64 MiB).
constexpr std::size_t kMostAhead = 4 * kBatch;
constexpr std::size_t kMostBytesAhead = 16u << 20;
// The largest file a batch reads: a batch's files are in memory at once, and a larger
// file (up to readVoiceFile's limit) is read on its own in its turn.
constexpr std::size_t kLargestInBatch = 1u << 20;

struct Handover {
    std::mutex lock;
    std::condition_variable filesThere;  // to the caller
    std::condition_variable roomThere;   // to the reader
    std::deque<VoiceFileBytes> files;
    std::size_t bytes = 0;
    bool finished = false;  // the reader has read its last path
    bool stop = false;      // the caller has stopped taking files

    bool batchReady() const {
        return finished || files.size() >= kBatch || bytes >= kMostBytesAhead / 2;
    }
};

// Reads the named files as readVoiceFile reads each, a batch at a time: all opened at once
// and the regular ones read through the batch reader; what is not one (a FIFO, a device, a
// folder) or larger than a batch reads is read afterwards, in its place, from the
// descriptor opened for it: a FIFO opened is read, never closed unread (its writer would
// find no reader). The files before it are handed over first, as it may keep the reader
// waiting.
class Reader {
public:
    Reader(StreamWait wait, Handover& h) : m_wait(wait), m_h(h) {}

    void readAll(const std::vector<std::string>& paths) {
        for (std::size_t first = 0; first < paths.size() && !stopped(); first += kBatch)
            readBatch(std::span(paths).subspan(first, std::min(kBatch, paths.size() - first)));
        const std::lock_guard lock(m_h.lock);
        m_h.finished = true;
        m_h.filesThere.notify_one();
    }

private:
    void readBatch(std::span<const std::string> paths) {
        m_toRead.clear();
        for (const std::string& path : paths)
            m_toRead.push_back({AT_FDCWD, path.c_str(), kVoiceFileOpenFlags});
        m_files.read(m_toRead, kLargestInBatch, m_read, Unread::KeptOpen);
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const FileRead& r = m_read[k];
            switch (r.outcome) {
            case FileRead::Outcome::Read:
                // A file that grew past the batch's largest while it was read is cut
                // there: read again, whole.
                m_ready.push_back(r.bytes.size() > kLargestInBatch
                                      ? readVoiceFile(paths[k], m_wait)
                                      : voiceFileRead(r.bytes, r.status));
                break;
            case FileRead::Outcome::NotRegular:
            case FileRead::Outcome::TooLarge:
                handOver();
                m_ready.push_back(readOpenedVoiceFile(r.descriptor, r.status, m_wait));
                ::close(r.descriptor);
                break;
            case FileRead::Outcome::Failed:
                // Told in readVoiceFile's words.
                m_ready.push_back(readVoiceFile(paths[k], m_wait));
                break;
            }
        }
        handOver();
    }

    // Hands the files read so far to the caller, once there is room for them.
    void handOver() {
        if (m_ready.empty()) return;
        std::size_t size = 0;
        for (const VoiceFileBytes& file : m_ready) size += file.bytes.size();
        std::unique_lock lock(m_h.lock);
        m_h.roomThere.wait(lock, [&] {
            return m_h.stop || m_h.files.empty() ||
                   (m_h.files.size() + m_ready.size() <= kMostAhead &&
                    m_h.bytes + size <= kMostBytesAhead);
        });
        if (!m_h.stop) {
            for (VoiceFileBytes& file : m_ready) m_h.files.push_back(std::move(file));
            m_h.bytes += size;
            m_h.filesThere.notify_one();
        }
        m_ready.clear();
    }

    bool stopped() {
        const std::lock_guard lock(m_h.lock);
        return m_h.stop;
    }

    StreamWait m_wait;
    Handover& m_h;
    FileBatchReader m_files;
    std::vector<FileToRead> m_toRead;
    std::vector<FileRead> m_read;
    std::vector<VoiceFileBytes> m_ready;
};

}  // namespace

void readFilesInOrder(const std::vector<std::string>& paths, StreamWait wait,
                      const std::function<void(const std::string&, VoiceFileBytes&&)>& each) {
    if (paths.size() == 1) {
        each(paths.front(), readVoiceFile(paths.front(), wait));
        return;
    }
    Handover h;
    std::jthread reader([&] { Reader(wait, h).readAll(paths); });
    // Stops the reader however the caller's work ends.
    struct StopReader {
        Handover& h;
        ~StopReader() {
            const std::lock_guard lock(h.lock);
            h.stop = true;
            h.roomThere.notify_one();
        }
    } stopReader{h};

    std::deque<VoiceFileBytes> taken;
    for (std::size_t next = 0; next < paths.size();) {
        {
            std::unique_lock lock(h.lock);
            if (!h.filesThere.wait_for(lock, kLongestWait, [&] { return h.batchReady(); })) {
                h.filesThere.wait(lock, [&] { return !h.files.empty() || h.finished; });
            }
            taken.swap(h.files);
            h.bytes = 0;
            h.roomThere.notify_one();
        }
        for (; !taken.empty(); taken.pop_front()) each(paths[next++], std::move(taken.front()));
    }
}

}  // namespace voxtrail
