// Sequential bank reading; see BankReader.h.
#include "BankReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace voxtrail {

BankStream::~BankStream() {
    std::fclose(m_file);
}

std::uint8_t BankStream::readByte() {
    ++m_bytesRead;
    // End of file (and a read error) give EOF, whose low eight bits are 0xFF.
    return static_cast<std::uint8_t>(std::fgetc(m_file));
}

void BankStream::discard(int count) {
    for (int i = 0; i < count; ++i) readByte();
}

OpenedBank openBank(const std::string& path) {
    if (path.empty()) return {nullptr, std::strerror(ENOENT)};
    // A folder opens for reading on some systems but holds no bytes to read.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return {nullptr, std::strerror(EISDIR)};
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {nullptr, std::strerror(errno != 0 ? errno : ENOENT)};
    return {std::unique_ptr<BankStream>(new BankStream(file)), {}};
}

std::string patchListEntry(std::string_view nameBytes) {
    const auto end = nameBytes.find('\0');
    return " " + std::string(nameBytes.substr(0, end));
}

VoiceNameList listVoiceNames(BankStream& stream) {
    VoiceNameList entries;
    stream.discard(kBankHeaderSize);
    for (std::string& entry : entries) {
        stream.discard(kNameOffset);
        std::array<char, kNameLength> name{};
        for (char& c : name) c = static_cast<char>(stream.readByte());
        entry = patchListEntry({name.data(), name.size()});
    }
    return entries;
}

PackedVoice fetchVoice(BankStream& stream, int n) {
    auto readRecord = [&stream] {
        PackedVoice voice;
        for (std::uint8_t& b : voice.bytes) b = stream.readByte();
        return voice;
    };
    stream.discard(kBankHeaderSize);
    PackedVoice voice = readRecord();
    if (n == 1) return voice;
    for (int c = 2; c < n; ++c) stream.discard(kVoiceSize);
    return readRecord();
}

}  // namespace voxtrail
