// The file recogniser; see FileRecogniser.h.
#include "FileRecogniser.h"

#include "HexText.h"
#include "VoiceDump.h"

#include <algorithm>
#include <cstring>

namespace voxtrail {
namespace {

constexpr std::size_t kRawBlockSize = kBankDumpDataSize;
constexpr std::size_t kDumpHeaderSize = 6;

// What one system-exclusive message is, found from its first bytes.
struct Message {
    BlockKind kind = BlockKind::OtherSysex;
    //! No message at all: a byte of 0x80 or more (other than F0 and F7) among what would be
    //! its ID or data; the length bytes up to that byte are skipped.
    bool none = false;
    bool complete = false;
    std::size_t length = 0;
    int channel = 0;
    const DumpForm* form = nullptr;  // for the dumps of kDumpForms
    std::size_t dataSize = 0;        // of a dump's data, between header and checksum
    FileBlock::Checksum checksum = FileBlock::Checksum::None;
    std::uint8_t storedChecksum = 0;
    std::uint8_t computedChecksum = 0;
    std::string description;

    // Records one checksum of the message; the first wrong one is kept.
    void checksumOf(std::span<const std::uint8_t> data, std::uint8_t stored) {
        if (checksum == FileBlock::Checksum::Wrong) return;
        storedChecksum = stored;
        computedChecksum = dumpChecksum(data);
        checksum =
            stored == computedChecksum ? FileBlock::Checksum::Right : FileBlock::Checksum::Wrong;
    }
};

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Up to and including the first F7; a message that meets another F0 first, or the end,
// is cut short there.
std::pair<std::size_t, bool> extentToEnd(std::span<const std::uint8_t> s) {
    if (s.size() < 2) return {s.size(), false};
    // Two library searches: a dump is thousands of bytes, searched once each.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(s.data() + 1, kSysexEnd, s.size() - 1));
    const std::size_t upTo = end != nullptr ? static_cast<std::size_t>(end - s.data()) : s.size();
    if (const void* start = std::memchr(s.data() + 1, kSysexStart, upTo - 1))
        return {static_cast<std::size_t>(static_cast<const std::uint8_t*>(start) - s.data()), false};
    return end != nullptr ? std::pair{upTo + 1, true} : std::pair{s.size(), false};
}

// A damaged dump of a known form, framed as MIDI frames it (up to its first F7, or cut
// short by a new F0 or the end): where it ends, and what it is called.
void damagedDump(std::size_t extent, std::size_t expected, std::string_view name, Message& m) {
    m.complete = false;
    m.length = extent;
    if (extent < expected) {
        m.description = "a " + std::string(name) + " cut short (" + std::to_string(extent) +
                        " of " + std::to_string(expected) + " bytes)";
        return;
    }
    m.description = "a " + std::string(name) + " of the wrong length (no F7 at byte " +
                    std::to_string(expected) + ")";
}

Message classify(std::span<const std::uint8_t> s) {
    Message m;
    // A system-exclusive message is F0, a maker's ID and data bytes below 0x80, and F7. A
    // byte of 0x80 or more inside (not F0 or F7, which end it) makes it no message: random
    // bytes are no other synthesizer's data. The dumps of known forms are read by their
    // counts instead, and a data byte with bit 7 in one is damage the check names.
    const auto toEnd = [&] {
        const auto [length, closed] = extentToEnd(s);
        m.length = length;
        m.complete = closed;
        for (std::size_t i = 1; i < length; ++i) {
            if (s[i] >= 0x80 && s[i] != kSysexEnd) {
                m.none = true;
                m.length = i;
                return;
            }
        }
    };
    if (s.size() < 2 || s[1] != kYamahaId) {
        toEnd();
        m.kind = BlockKind::OtherSysex;
        if (s.size() < 2 || s[1] == kSysexEnd) {
            m.description = "an empty system-exclusive message";
        } else if (s[1] == 0x7E || s[1] == 0x7F) {
            m.description = "a universal system-exclusive message";
        } else if (s[1] == 0x00 && s.size() >= 4) {
            m.description =
                "another maker's system exclusive (ID 00 " + hexPair(s[2]) + " " + hexPair(s[3]) + ")";
        } else {
            m.description = "another maker's system exclusive (ID " + hexPair(s[1]) + ")";
        }
        if (!m.complete) m.description += ", cut short";
        return m;
    }
    if (s.size() < 4) {
        toEnd();
        m.kind = BlockKind::OtherYamaha;
        m.description = "a Yamaha message cut short";
        return m;
    }
    m.channel = (s[2] & 0x0F) + 1;
    switch (s[2] & 0xF0) {
        case 0x00:
            break;
        case 0x10:
            toEnd();
            if (s[3] == kBlockSelectParameter[0] && s.size() > 4 &&
                s[4] == kBlockSelectParameter[1]) {
                m.kind = BlockKind::BlockSelect;
                m.description = "a DX7II voice block select";
            } else {
                m.kind = BlockKind::ParameterChange;
                m.description = "a parameter change";
            }
            if (!m.complete) m.description += ", cut short";
            return m;
        case 0x20:
            toEnd();
            m.kind = BlockKind::DumpRequest;
            m.description = m.complete ? "a dump request" : "a dump request, cut short";
            return m;
        default:
            toEnd();
            m.channel = 0;
            m.kind = BlockKind::OtherYamaha;
            m.description = "a Yamaha message (F0 43 " + hexPair(s[2]) + ")";
            return m;
    }

    // A dump: F0 43 0n FORMAT COUNT_HIGH COUNT_LOW data checksum F7.
    const std::uint8_t format = s[3];
    const int byteCount = s.size() >= kDumpHeaderSize ? dumpByteCount(s[4], s[5]) : -1;
    if (const DumpForm* form = findDumpForm(format);
        form != nullptr && (byteCount == form->dataSize || byteCount == form->otherCount)) {
        m.kind = form->kind;
        m.form = form;
        m.dataSize = static_cast<std::size_t>(form->dataSize);
        const std::size_t expected = kDumpHeaderSize + m.dataSize + 2;
        // Whole only when the message's own first F7 is where its count puts it: an F7
        // at that place after an earlier F7 or a new F0 belongs to another message.
        const auto [extent, closed] = extentToEnd(s);
        if (closed && extent == expected) {
            m.complete = true;
            m.length = expected;
            m.description = std::string(form->name);
            m.checksumOf(s.subspan(kDumpHeaderSize, m.dataSize), s[expected - 2]);
        } else {
            damagedDump(extent, expected, form->dumpName, m);
        }
        return m;
    }
    if (format == kUniversalDumpFormat && byteCount >= kUniversalTextSize &&
        s.size() >= kDumpHeaderSize + kUniversalTextSize) {
        m.kind = BlockKind::UniversalDump;
        const std::string_view text(reinterpret_cast<const char*>(s.data()) + kDumpHeaderSize,
                                    kUniversalTextSize);
        std::string name = "a Yamaha universal dump \"" + std::string(text) + "\"";
        for (const UniversalForm& form : kUniversalForms)
            if (form.text == text) name = std::string(form.name);
        // One packet or several back to back (a DX7II sends its fractional scaling as 32):
        // each a byte count, its data and their checksum; then F7, the message's first.
        const std::size_t extent = extentToEnd(s).first;
        std::size_t at = 4;
        for (;;) {
            if (at + 2 > s.size()) break;
            const auto size = static_cast<std::size_t>(dumpByteCount(s[at], s[at + 1]));
            const std::size_t checksumAt = at + 2 + size;
            if (checksumAt + 1 >= s.size()) break;
            m.checksumOf(s.subspan(at + 2, size), s[checksumAt]);
            at = checksumAt + 1;
            if (s[at] == kSysexEnd) {
                m.complete = at + 1 == extent;
                m.length = at + 1;
                break;
            }
            if ((s[at] & 0x80) != 0) break;
        }
        if (m.complete) {
            m.description = name;
        } else {
            toEnd();
            m.complete = false;
            m.checksum = FileBlock::Checksum::None;
            m.description = name + ", damaged";
        }
        return m;
    }
    toEnd();
    m.kind = BlockKind::OtherYamaha;
    m.description = "a Yamaha dump of format " + hexPair(format);
    if (byteCount >= 0)
        m.description += " (" + count(static_cast<std::size_t>(byteCount), "byte", "bytes") + ")";
    if (!m.complete) m.description += ", cut short";
    return m;
}

// Adds a message's block, and its voices when it is a whole DX7 dump.
void addMessage(RecognisedFile& file, std::span<const std::uint8_t> s, const Message& m,
                std::size_t offset, std::size_t bytesAt) {
    FileBlock block;
    block.kind = m.kind;
    block.complete = m.complete;
    block.offset = offset;
    block.length = m.length;
    block.bytesAt = bytesAt;
    block.channel = m.channel;
    block.description = m.description;
    block.checksum = m.checksum;
    block.storedChecksum = m.storedChecksum;
    block.computedChecksum = m.computedChecksum;
    if (m.form != nullptr && m.complete) {
        const auto data = s.subspan(kDumpHeaderSize, m.dataSize);
        const int index = static_cast<int>(file.blocks.size());
        block.firstVoice = static_cast<int>(file.voices.size());
        if (m.kind == BlockKind::BankDump) {
            for (std::size_t k = 0; k < kVoicesPerBank; ++k) {
                FoundVoice& found = file.voices.emplace_back();
                std::memcpy(found.voice.bytes.data(), data.data() + k * kVoiceSize, kVoiceSize);
                found.block = index;
            }
            block.voiceCount = kVoicesPerBank;
        } else if (m.kind == BlockKind::VoiceDump) {
            file.voices.push_back({packVoiceDumpData(data.first<kVoiceDumpDataSize>()), index});
            block.voiceCount = 1;
        }
    }
    file.blocks.push_back(std::move(block));
}

// A file of system-exclusive messages, with anything between them skipped.
void recogniseMessages(std::span<const std::uint8_t> bytes, RecognisedFile& file) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes[pos] != kSysexStart) {
            const void* next = std::memchr(bytes.data() + pos, kSysexStart, bytes.size() - pos);
            const std::size_t to = next == nullptr
                                       ? bytes.size()
                                       : static_cast<std::size_t>(
                                             static_cast<const std::uint8_t*>(next) - bytes.data());
            file.skippedBytes += to - pos;
            pos = to;
            continue;
        }
        const auto s = bytes.subspan(pos);
        const Message m = classify(s);
        if (m.none) {
            file.skippedBytes += m.length;
        } else {
            addMessage(file, s, m, pos, pos);
        }
        pos += std::max<std::size_t>(m.length, 1);
    }
}

// ---- Standard MIDI files ----

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// A variable-length number: at most four bytes of seven bits.
bool readVarLength(std::span<const std::uint8_t> t, std::size_t& i, std::size_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
        if (i >= t.size()) return false;
        const std::uint8_t b = t[i++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

int channelMessageDataBytes(std::uint8_t status) {
    const int high = status & 0xF0;
    return high == 0xC0 || high == 0xD0 ? 1 : 2;
}

class MidiTrackReader {
public:
    MidiTrackReader(RecognisedFile& file) : m_file(file) {}

    // Reads one track's events; base is the track data's place in the file.
    void read(std::span<const std::uint8_t> t, std::size_t base) {
        std::size_t i = 0;
        std::uint8_t running = 0;
        while (i < t.size()) {
            std::size_t delta = 0;
            if (!readVarLength(t, i, delta) || i >= t.size()) break;
            const std::size_t eventAt = base + i;
            const std::uint8_t status = t[i];
            if (status == 0xFF) {  // meta event
                i += 2;
                std::size_t length = 0;
                if (i > t.size() || !readVarLength(t, i, length)) break;
                i += length;
                running = 0;
            } else if (status == kSysexStart || status == kSysexEnd) {
                ++i;
                std::size_t length = 0;
                if (!readVarLength(t, i, length)) break;
                const auto packet = t.subspan(i, std::min(length, t.size() - i));
                if (status == kSysexStart) {
                    finishOpen();
                    start(eventAt);
                    append(packet);
                } else if (m_open) {
                    append(packet);  // a continuation packet
                }
                // An F7 event outside a message carries other bytes (an escape): skipped.
                i += length;
                running = 0;
            } else if ((status & 0x80) != 0) {
                if (status >= 0xF0) break;  // no other system message belongs in a file
                running = status;
                i += 1 + static_cast<std::size_t>(channelMessageDataBytes(status));
            } else {
                if (running == 0) break;  // a data byte with no status before it
                i += static_cast<std::size_t>(channelMessageDataBytes(running));
            }
        }
        finishOpen();
    }

private:
    void start(std::size_t eventAt) {
        m_open = true;
        m_eventAt = eventAt;
        m_start = m_file.midiMessages.size();
        m_file.midiMessages.push_back(kSysexStart);
    }
    void append(std::span<const std::uint8_t> packet) {
        m_file.midiMessages.insert(m_file.midiMessages.end(), packet.begin(), packet.end());
        if (!packet.empty() && packet.back() == kSysexEnd) finish();
    }
    void finishOpen() {
        if (m_open) finish();
    }
    void finish() {
        m_open = false;
        const auto s = std::span<const std::uint8_t>(m_file.midiMessages).subspan(m_start);
        const Message m = classify(s);
        if (!m.none) addMessage(m_file, s, m, m_eventAt, m_start);
    }

    RecognisedFile& m_file;
    bool m_open = false;
    std::size_t m_eventAt = 0;
    std::size_t m_start = 0;
};

// The chunks of a Standard MIDI file from its MThd; base is its place in the file.
void recogniseMidiFile(std::span<const std::uint8_t> bytes, RecognisedFile& file,
                       std::size_t base = 0) {
    file.midiFile = true;
    std::size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        const std::uint64_t length = bigEndian32(bytes.data() + pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(body + length, bytes.size()));
        if (std::memcmp(bytes.data() + pos, "MTrk", 4) == 0) {
            MidiTrackReader(file).read(bytes.subspan(body, end - body), base + body);
        }
        pos = end;
    }
    file.skippedBytes += bytes.size() - pos;
}

// A RIFF MIDI file (RMID): a Standard MIDI file in its "data" chunk.
bool recogniseRiffMidi(std::span<const std::uint8_t> bytes, RecognisedFile& file) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "RMID", 4) != 0)
        return false;
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        const std::uint64_t length =
            std::uint64_t{bytes[pos + 4]} | (std::uint64_t{bytes[pos + 5]} << 8) |
            (std::uint64_t{bytes[pos + 6]} << 16) | (std::uint64_t{bytes[pos + 7]} << 24);
        const std::size_t body = pos + 8;
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(body + length, bytes.size()));
        if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
            recogniseMidiFile(bytes.subspan(body, end - body), file, body);
            return true;
        }
        pos = end + (length & 1);  // chunks are padded to an even length
    }
    return false;
}

// ---- Raw voice data ----

// The values of a packed voice that have a range below 128: (byte, highest value).
struct RangedByte {
    int byte;
    int max;
};
constexpr auto kRangedBytes = [] {
    std::array<RangedByte, kOperatorCount * 13 + 14> list{};
    std::size_t n = 0;
    for (int op = 0; op < kOperatorCount; ++op) {
        // R1-R4, L1-L4, BKPT, LD, RD, OL, FINE: 0..99
        for (int offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 16})
            list[n++] = {op * kOperatorBlockSize + offset, 99};
    }
    // PR1-PR4, PL1-PL4; ALG (the byte, with the bits the DX7 does not use); LFO speed,
    // delay, PMD, AMD; TRANSPOSE.
    for (int byte : {102, 103, 104, 105, 106, 107, 108, 109}) list[n++] = {byte, 99};
    list[n++] = {110, 31};
    for (int byte : {112, 113, 114, 115}) list[n++] = {byte, 99};
    list[n++] = {117, 48};
    return list;
}();

void recogniseRawVoices(std::span<const std::uint8_t> bytes, RecognisedFile& file) {
    for (std::size_t at = 0; at < bytes.size(); at += kRawBlockSize) {
        FileBlock block;
        block.kind = BlockKind::RawVoices;
        block.offset = block.bytesAt = at;
        block.length = kRawBlockSize;
        block.firstVoice = static_cast<int>(file.voices.size());
        block.voiceCount = kVoicesPerBank;
        block.description = "32 DX7 voices without header";
        const int index = static_cast<int>(file.blocks.size());
        for (std::size_t k = 0; k < kVoicesPerBank; ++k) {
            FoundVoice& found = file.voices.emplace_back();
            std::memcpy(found.voice.bytes.data(), bytes.data() + at + k * kVoiceSize, kVoiceSize);
            found.block = index;
        }
        file.blocks.push_back(std::move(block));
    }
}

bool isRawVoiceFile(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() % kRawBlockSize != 0) return false;
    if (std::memchr(bytes.data(), kSysexStart, bytes.size()) != nullptr) return false;
    for (std::size_t at = 0; at < bytes.size(); at += kRawBlockSize)
        if (!rawVoicesPlausible(bytes.subspan(at, kRawBlockSize))) return false;
    return true;
}

// ---- The file in one line ----

bool isDx7iiBlock(const FileBlock& block) {
    switch (block.kind) {
        case BlockKind::Supplement:
        case BlockKind::VoiceSupplement:
        case BlockKind::BlockSelect:
            return true;
        case BlockKind::UniversalDump:
            for (const UniversalForm& form : kUniversalForms)
                if (form.dx7ii && block.complete && block.description == form.name) return true;
            return false;
        default:
            return false;
    }
}

std::string shortName(const FileBlock& block) {
    if (!block.complete) return block.description;
    for (const DumpForm& form : kDumpForms)
        if (form.kind == block.kind) return std::string(form.shortName);
    switch (block.kind) {
        case BlockKind::RawVoices:
            return "32 voices without header";
        case BlockKind::BlockSelect:
            return "block select";
        case BlockKind::UniversalDump:
            for (const UniversalForm& form : kUniversalForms)
                if (block.description == form.name) return std::string(form.shortName);
            return block.description;
        default:
            return block.description;
    }
}

// "block select, supplement, 32 voices": each block by its short name (or its full
// description), runs counted.
std::string blockList(const RecognisedFile& file, bool shortNames = true) {
    const auto nameOf = [shortNames](const FileBlock& block) {
        return shortNames ? shortName(block) : block.description;
    };
    std::string list;
    for (std::size_t i = 0; i < file.blocks.size();) {
        const std::string name = nameOf(file.blocks[i]);
        std::size_t run = 1;
        while (i + run < file.blocks.size() && nameOf(file.blocks[i + run]) == name) ++run;
        if (!list.empty()) list += ", ";
        list += run == 1 ? name : std::to_string(run) + " x " + name;
        i += run;
    }
    return list;
}

// F0 43 0n 09, or as much of it as a file cut even shorter holds.
bool startsWithBankHeader(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kHeader[] = {kSysexStart, kYamahaId, 0x00, kBankDumpFormat};
    if (bytes.empty()) return false;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i)
        if ((i == 2 ? bytes[i] & 0xF0 : bytes[i]) != kHeader[i]) return false;
    return true;
}

std::string describe(const RecognisedFile& file, std::span<const std::uint8_t> bytes) {
    std::size_t banks = 0, singles = 0, raw = 0, others = 0;
    bool dx7ii = false;
    for (const FileBlock& block : file.blocks) {
        if (block.voiceCount > 0) {
            if (block.kind == BlockKind::BankDump) ++banks;
            if (block.kind == BlockKind::VoiceDump) ++singles;
            if (block.kind == BlockKind::RawVoices) ++raw;
        } else {
            ++others;
            dx7ii = dx7ii || isDx7iiBlock(block);
        }
    }
    const std::size_t voices = file.voices.size();
    std::string text;
    if (file.midiFile) {
        std::string parts;
        auto add = [&](std::size_t n, const char* one, const char* many) {
            if (n == 0) return;
            if (!parts.empty()) parts += ", ";
            parts += n == 1 ? std::string(one) : std::to_string(n) + " " + many;
        };
        add(banks, "a DX7 bank", "DX7 banks");
        add(singles, "a DX7 single voice", "DX7 single voices");
        add(others, "another system-exclusive message", "other system-exclusive messages");
        text = "a Standard MIDI file with " +
               (parts.empty() ? std::string("no system exclusive") : parts);
        if (voices == 0) text += ": no DX7 voices";
    } else if (file.blocks.empty() ||
               (voices == 0 && !file.plainBank && file.skippedBytes * 2 >= bytes.size())) {
        // A stray F0 ... F7 among random bytes does not make them a file of messages.
        return bytes.empty() ? "an empty file" : "no DX7 data";
    } else if (others == 0 && banks + singles + raw > 0 &&
               (banks == 0) + (singles == 0) + (raw == 0) == 2) {
        // Voices of one kind only.
        if (banks == 1) {
            text = "a bank of 32 DX7 voices";
        } else if (banks > 1) {
            text = std::to_string(banks) + " banks of DX7 voices (" + std::to_string(voices) +
                   " voices)";
        } else if (singles == 1) {
            text = "a DX7 single voice";
        } else if (singles > 1) {
            text = std::to_string(singles) + " DX7 single voices";
        } else {
            text = std::to_string(voices) + " DX7 voices without header (raw voice data)";
        }
    } else if (voices == 0) {
        const bool oneKind =
            std::all_of(file.blocks.begin(), file.blocks.end(), [&](const FileBlock& b) {
                return b.kind == file.blocks.front().kind &&
                       b.description == file.blocks.front().description;
            });
        if (file.blocks.front().kind == BlockKind::MacMetadata) {
            text = file.blocks.front().description;
        } else if (oneKind && file.blocks.size() == 1) {
            // A damaged bank is still read as a bank: it is what it is, not "no voices".
            text = file.blocks.front().description + (file.plainBank ? "" : ": no DX7 voices");
        } else {
            text = blockList(file, false) + (file.plainBank ? "" : ": no DX7 voices");
        }
    } else if (others == 0) {
        text = std::to_string(voices) + " DX7 voices: " + blockList(file);
    } else if (dx7ii) {
        text = (banks == 1 ? std::string("DX7II voice bank: ")
                           : "DX7II data with " + std::to_string(voices) + " DX7 voices: ") +
               blockList(file);
    } else {
        text = std::to_string(voices) + (voices == 1 ? " DX7 voice" : " DX7 voices") +
               " with other data: " + blockList(file);
    }
    if (file.skippedBytes > 0 && !file.blocks.empty())
        text += " (" + count(file.skippedBytes, "other byte", "other bytes") + " skipped)";
    return text;
}

}  // namespace

std::span<const std::uint8_t> RecognisedFile::blockBytes(const FileBlock& block,
                                                         std::span<const std::uint8_t> file) const {
    const std::span<const std::uint8_t> from =
        midiFile ? std::span<const std::uint8_t>(midiMessages) : file;
    if (block.bytesAt >= from.size()) return {};
    return from.subspan(block.bytesAt, std::min(block.length, from.size() - block.bytesAt));
}

// Each byte is read by its low 7 bits, as a dump would carry it: an editor's file of raw
// voices was seen with bit 7 set in 138 of its 4096 bytes. Of the 92 values per voice that
// have a range below 128 (rates, levels, break points, depths, output levels, fine
// frequencies, the pitch envelope, the algorithm byte, the LFO, transpose), at most 1 in
// 100 may be out of range, and at least 9 in 10 name bytes must be printable ASCII.
// A cartridge dumped with junk in some slots (a few values out of range in each, names of
// zero bytes) passes the other way: at least half its voices clean (at most one value out
// of range, a printable name, an algorithm and a transpose in range) and at most 1 in 20
// values out of range in all. Random bytes break about 1 value in 5 and leave no voice
// clean; a 4-op bank's data has unprintable "names" where a DX7 voice has its name; text
// breaks the algorithm and transpose bytes of every voice.
bool rawVoicesPlausible(std::span<const std::uint8_t> block) {
    if (block.size() != kRawBlockSize) return false;
    std::size_t outOfRange = 0, printable = 0, clean = 0;
    for (std::size_t k = 0; k < kVoicesPerBank; ++k) {
        const std::uint8_t* voice = block.data() + k * kVoiceSize;
        std::size_t voiceOut = 0, voicePrintable = 0;
        for (const RangedByte& r : kRangedBytes)
            voiceOut += (voice[r.byte] & 0x7F) > r.max ? 1 : 0;
        for (int i = 0; i < kNameLength; ++i) {
            const int b = voice[kNameOffset + i] & 0x7F;
            voicePrintable += b >= 0x20 && b <= 0x7E ? 1 : 0;
        }
        const bool keyValues = (voice[110] & 0x7F) <= 31 && (voice[117] & 0x7F) <= 48;
        clean += voiceOut <= 1 && voicePrintable >= 9 && keyValues ? 1 : 0;
        outOfRange += voiceOut;
        printable += voicePrintable;
    }
    const std::size_t values = kVoicesPerBank * kRangedBytes.size();
    const std::size_t nameBytes = kVoicesPerBank * kNameLength;
    const bool allLikeVoices = outOfRange * 100 <= values && printable * 10 >= nameBytes * 9;
    const bool halfCleanTheRestJunk = clean * 2 >= kVoicesPerBank && outOfRange * 20 <= values;
    return allLikeVoices || halfCleanTheRestJunk;
}

RecognisedFile recogniseFile(std::span<const std::uint8_t> bytes) {
    RecognisedFile file;
    // Room for as many voices as packed records would fill the file: one allocation for
    // the usual file, however many banks it holds.
    file.voices.reserve(std::min<std::size_t>(bytes.size() / kVoiceSize, 1u << 16));
    const auto startsWith = [&](std::span<const std::uint8_t> magic) {
        return bytes.size() >= magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    static constexpr std::uint8_t kMidiMagic[] = {'M', 'T', 'h', 'd'};
    if (startsWith(kMidiMagic)) {
        recogniseMidiFile(bytes, file);
    } else if (recogniseRiffMidi(bytes, file)) {
        // blocks and voices found in its MIDI data
    } else if (startsWith(kAppleDoubleMagic)) {
        FileBlock block;
        block.kind = BlockKind::MacMetadata;
        block.length = bytes.size();
        block.description = "macOS metadata (an AppleDouble \"._\" file), not DX7 data";
        file.blocks.push_back(std::move(block));
    } else if (isRawVoiceFile(bytes)) {
        recogniseRawVoices(bytes, file);
    } else {
        recogniseMessages(bytes, file);
    }
    file.plainBank = !file.midiFile && startsWithBankHeader(bytes) &&
                     std::all_of(file.voices.begin(), file.voices.end(),
                                 [](const FoundVoice& v) { return v.block == 0; });
    file.description = describe(file, bytes);
    return file;
}

DamagedBankRecords wholeRecordsOfDamagedBank(const RecognisedFile& file,
                                             std::span<const std::uint8_t> bytes) {
    if (!startsWithDamagedBank(file, bytes)) return {};
    std::size_t end = bytes.size();
    if (file.holdsDx7Voices())
        end = std::min(end, file.blocks[static_cast<std::size_t>(file.voices.front().block)].offset);
    const std::size_t whole = end > kBankHeaderSize ? (end - kBankHeaderSize) / kVoiceSize : 0;
    return {std::min<std::size_t>(whole, kVoicesPerBank), file.blocks.front().description};
}

bool holdsDx7VoiceData(std::span<const std::uint8_t> bytes) {
    const RecognisedFile file = recogniseFile(bytes);
    return file.holdsDx7Voices() || file.plainBank;
}

BankRecords recordsAtBankPlaces(std::span<const std::uint8_t> bytes) {
    // The records' bytes lie one after another from the header on; past the end of a short
    // file, 0xFF.
    constexpr auto kHeader = static_cast<std::size_t>(kBankHeaderSize);
    constexpr auto kRecord = static_cast<std::size_t>(kVoiceSize);
    BankRecords records;
    const std::size_t there = bytes.size() > kHeader ? bytes.size() - kHeader : 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        std::uint8_t* record = records[k].bytes.data();
        const std::size_t from = k * kRecord;
        const std::size_t taken = from < there ? std::min(kRecord, there - from) : 0;
        if (taken > 0) std::memcpy(record, bytes.data() + kHeader + from, taken);
        std::fill(record + taken, record + kRecord, std::uint8_t{0xFF});
    }
    return records;
}

bool startsWithDamagedBank(const RecognisedFile& file, std::span<const std::uint8_t> bytes) {
    return !file.midiFile && bytes.size() >= 4 && bytes[0] == kSysexStart &&
           bytes[1] == kYamahaId && (bytes[2] & 0xF0) == 0 && bytes[3] == kBankDumpFormat &&
           !file.blocks.empty() && file.blocks.front().voiceCount == 0;
}

VoiceReading voicesToRead(const RecognisedFile& file, std::span<const std::uint8_t> bytes) {
    VoiceReading reading;
    const auto atBankPlaces = [&] {
        const BankRecords records = recordsAtBankPlaces(bytes);
        reading.voices.assign(records.begin(), records.end());
    };
    if (file.plainBank || !file.holdsDx7Voices()) {
        reading.rule = VoiceReading::Rule::BankPlaces;
        atBankPlaces();
        reading.oneBank = file.plainBank;
        // Another synthesizer's data (or the like) is named; bytes that are nothing known
        // at all, or a damaged message, are read as they always were, without a word.
        // A stray F0 ... F7 in random bytes is no file of another synthesizer: most of
        // the file must be known blocks.
        const bool known = std::any_of(file.blocks.begin(), file.blocks.end(),
                                       [](const FileBlock& b) { return b.complete; }) &&
                           file.skippedBytes * 2 < bytes.size();
        if (!file.plainBank && known) {
            reading.otherData = true;
            reading.warning = file.description;
        }
        return reading;
    }
    reading.rule = VoiceReading::Rule::AsFound;
    // A file that starts with a damaged bank keeps that bank's 32 records first, as
    // they were always read; the voices found after it follow.
    const bool damagedFirstBank = startsWithDamagedBank(file, bytes);
    if (damagedFirstBank) atBankPlaces();
    reading.voices.reserve(reading.voices.size() + file.voices.size());
    for (const FoundVoice& found : file.voices) reading.voices.push_back(found.voice);
    if (!damagedFirstBank && file.voices.size() == kVoicesPerBank &&
        file.blocks[static_cast<std::size_t>(file.voices.front().block)].voiceCount ==
            kVoicesPerBank) {
        reading.oneBank = true;
        reading.bankBlock = file.voices.front().block;
    }
    return reading;
}

}  // namespace voxtrail
