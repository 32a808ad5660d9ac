// Sequential bank reading; see BankReader.h.
#include "BankReader.h"

#include <cerrno>
#include <cstring>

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
    errno = 0;
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int err = errno != 0 ? errno : ENOENT;
        return {nullptr, std::strerror(err)};
    }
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
