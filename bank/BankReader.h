// Reading DX7 32-voice banks: the voice-name listing and the fetch of one voice.
// Files are read strictly in sequence from their first byte; nothing is validated.
#pragma once

#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace voxtrail {

struct OpenedBank;

//! What the program says when a bank file cannot be opened.
inline constexpr std::string_view kCannotOpenInput = "Could not open input data file.";

inline constexpr int kBankHeaderSize = 6;
inline constexpr int kVoicesPerBank = 32;

//! A bank file opened for binary reading. Reads never seek; at or past the end
//! every byte reads as 0xFF.
class BankStream {
public:
    BankStream(const BankStream&) = delete;
    BankStream& operator=(const BankStream&) = delete;
    ~BankStream();

    std::uint8_t readByte();
    void discard(int count);
    std::size_t bytesRead() const { return m_bytesRead; }

private:
    friend OpenedBank openBank(const std::string& path);
    explicit BankStream(std::FILE* file) : m_file(file) {}

    std::FILE* m_file;
    std::size_t m_bytesRead = 0;
};

//! The outcome of openBank: a stream, or the reason the file could not be opened.
struct OpenedBank {
    std::unique_ptr<BankStream> stream;
    std::string error;  // errno text when stream is null
    explicit operator bool() const { return stream != nullptr; }
};

//! Opens a bank path for binary reading, positioned at its first byte.
[[nodiscard]] OpenedBank openBank(const std::string& path);

//! One patch-list entry: a blank, then the name bytes up to the first zero byte.
std::string patchListEntry(std::string_view nameBytes);

using VoiceNameList = std::array<std::string, kVoicesPerBank>;

//! The 32 patch-list entries of a bank, read from an open stream (4102 bytes).
VoiceNameList listVoiceNames(BankStream& stream);

//! Reads voice n (1..32) from a stream just opened: 6 + 128 * n bytes.
PackedVoice fetchVoice(BankStream& stream, int n);

}  // namespace voxtrail
