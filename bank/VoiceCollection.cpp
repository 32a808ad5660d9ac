// Gathering voices from files and folders; see VoiceCollection.h.
#include "VoiceCollection.h"

#include "FileRecogniser.h"
#include "FileVoices.h"
#include "InitVoice.h"
#include "VoiceFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace voxtrail {
namespace {

namespace fs = std::filesystem;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only ASCII letters change; other bytes pass through, so the order does not depend on the locale.
char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The entries of one folder, in natural order; hidden names left out.
std::vector<fs::path> folderEntries(const fs::path& folder, std::string& error) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // The error_code forms report failure through ec instead of throwing, so an unreadable folder
    // does not stop the whole collection.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') entries.push_back(it->path());
    }
    // Entries listed before a failure are still returned, so the caller may get both an error and
    // names to read.
    if (ec) error = ec.message();
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return compareNaturally(a.filename().string(), b.filename().string()) < 0;
    });
    return entries;
}

// Walks the inputs and appends to the collection it was given. It holds that collection and the
// callback by reference, so both must outlive it.
class Collector {
public:
    Collector(VoiceCollection& out, const std::function<void(const CollectedFile&)>& onFile)
        : m_out(out), m_onFile(onFile) {}

    void input(const std::string& path) {
        std::error_code ec;
        // This test follows links, so a folder link named as an input is walked. A path that
        // cannot be examined counts as no folder and goes to file(), which records the read error.
        if (fs::is_directory(path, ec)) {
            folder(path);
        } else {
            file(path, defaultStreamWait());
        }
    }

private:
    void folder(const fs::path& path) {
        std::string error;
        const std::vector<fs::path> entries = folderEntries(path, error);
        // A folder that fails gets an entry of its own with read left false, ahead of whatever
        // entries were still listed.
        if (!error.empty()) {
            CollectedFile failed;
            failed.path = path.string();
            failed.error = error;
            done(std::move(failed));
        }
        for (const fs::path& entry : entries) {
            std::error_code ec;
            // Links to folders are not followed: no loops, no leaving the tree.
            if (fs::is_directory(fs::symlink_status(entry, ec))) {
                folder(entry);
            } else if (!fs::is_directory(entry, ec)) {
                // Only a file named by the user may keep the reading waiting for a writer.
                file(entry.string(), StreamWait::Never);
            }
        }
    }

    void file(const std::string& path, StreamWait wait) {
        CollectedFile collected;
        collected.path = path;
        const VoiceFileBytes bytes = readVoiceFile(path, wait);
        if (!bytes) {
            collected.error = bytes.error;
            done(std::move(collected));
            return;
        }
        const RecognisedFile recognised = recogniseFile(bytes.bytes);
        collected.read = true;
        collected.description = recognised.description;
        // Taken before the voices are appended: after files of 32 and 1 voices, the next one
        // starts at 33.
        collected.firstVoice = m_out.voices.size();
        // The voices as find and duplicates take them: a damaged bank's whole records too.
        voicesOfFile(recognised, bytes.bytes, m_voices, &collected.damage);
        collected.voiceCount = m_voices.size();
        for (const FileVoice& v : m_voices) m_out.voices.push_back(v.voice);
        done(std::move(collected));
    }

    // Stores the entry before reporting it. The callback's reference points into files, where a
    // later push_back may move it, so a callback must copy what it wants to keep.
    void done(CollectedFile collected) {
        m_out.files.push_back(std::move(collected));
        if (m_onFile) m_onFile(m_out.files.back());
    }

    VoiceCollection& m_out;
    std::vector<FileVoice> m_voices;  // one file's, room kept from file to file
    const std::function<void(const CollectedFile&)>& m_onFile;
};

}  // namespace

// Walks both names together, a digit run or a letter at a time. Runs are compared as text and
// never converted, so a long one cannot overflow: for bank2 and bank10 the runs have 1 and 2
// digits, so bank2 comes first.
int compareNaturally(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // The runs as numbers: leading zeros aside, the longer run is the larger.
            while (i + 1 < a.size() && a[i] == '0' && isDigit(a[i + 1])) ++i;
            while (j + 1 < b.size() && b[j] == '0' && isDigit(b[j + 1])) ++j;
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            for (; i < endA; ++i, ++j)
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            continue;
        }
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        const auto x = static_cast<unsigned char>(folded(a[i]));
        const auto y = static_cast<unsigned char>(folded(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out first, and the shorter goes first: bank before bank1.
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Names that differ only in case or leading zeros get here, such as Bank01 and bank1; the
    // bytes decide, B (0x42) before b (0x62).
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

VoiceCollection collectVoices(const std::vector<std::string>& inputs,
                              const std::function<void(const CollectedFile&)>& onFile) {
    VoiceCollection out;
    Collector collector(out, onFile);
    for (const std::string& input : inputs) collector.input(input);
    return out;
}

SysexBytes cleanBank(const std::vector<PackedVoice>& voices, std::size_t b) {
    constexpr PackedVoice kInit = initVoice();
    BankRecords records;
    for (std::size_t k = 0; k < kVoicesPerBank; ++k) {
        // With 33 voices and b = 1, k = 0 takes voice 32 and the other 31 places get the initial
        // voice.
        const std::size_t v = b * kVoicesPerBank + k;
        records[k] = v < voices.size() ? voices[v] : kInit;
    }
    return bankDump(records, 1);
}

}  // namespace voxtrail
