// Reading DX7 32-voice banks: the voice-name listing and the fetch of one voice.
// Files are read strictly in sequence from their first byte; nothing is validated.
#pragma once

#include "DumpFormat.h"
#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voxtrail {

struct OpenedBank;

//! What the program says when a bank file cannot be opened.
inline constexpr std::string_view kCannotOpenInput = "Could not open input data file.";

//! A bank file opened for reading. Reads never seek; at or past the end every byte
//! reads as 0xFF.
class BankStream {
public:
    BankStream(const BankStream&) = delete;
    BankStream& operator=(const BankStream&) = delete;
    ~BankStream();

    //! Fills out with the next bytes: one read call when the file gives them at once.
    void read(std::span<std::uint8_t> out);
    std::uint8_t readByte();
    void discard(int count);
    std::size_t bytesRead() const { return m_bytesRead; }
    //! The size of a regular file when it was opened; nothing for pipes and devices.
    std::optional<std::uint64_t> fileSize() const { return m_fileSize; }

private:
    friend OpenedBank openBank(const std::string& path);
    BankStream(int fd, std::optional<std::uint64_t> size) : m_fd(fd), m_fileSize(size) {}

    int m_fd;
    std::optional<std::uint64_t> m_fileSize;
    bool m_atEnd = false;
    std::size_t m_bytesRead = 0;
};

//! The outcome of openBank: a stream, or the reason the file could not be opened.
struct OpenedBank {
    std::unique_ptr<BankStream> stream;
    std::string error;  // errno text when stream is null
    int errorCode = 0;  // its errno value: EINTR when a signal cut a blocked open short
    explicit operator bool() const { return stream != nullptr; }
};

//! Opens a bank path for reading, positioned at its first byte. Folders are refused.
[[nodiscard]] OpenedBank openBank(const std::string& path);

//! One patch-list entry: a blank, then the name bytes up to the first zero byte.
std::string patchListEntry(std::string_view nameBytes);

using VoiceNameList = std::array<std::string, kVoicesPerBank>;

//! The 32 patch-list entries of a bank, read from an open stream (4102 bytes).
VoiceNameList listVoiceNames(BankStream& stream);

//! Reads voice n (1..32) from a stream just opened: 6 + 128 * n bytes.
PackedVoice fetchVoice(BankStream& stream, int n);

//! The 32 records of a bank, read from a stream just opened; 0xFF past the end.
inline BankRecords readBankRecords(BankStream& stream) {
    BankRecords records;
    stream.discard(kBankHeaderSize);
    for (PackedVoice& voice : records)
        for (std::uint8_t& b : voice.bytes) b = stream.readByte();
    return records;
}

}  // namespace voxtrail
