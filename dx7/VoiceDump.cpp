// Dump messages; see VoiceDump.h.
#include "VoiceDump.h"

#include "InitVoice.h"
#include "VoiceParameters.h"

namespace voxtrail {
namespace {

// Joins header, data, checksum and end byte; the 2 in the reserve is for those last two. The
// checksum covers the data alone, not the header. Data goes in as given, so callers must already
// have cleared bit 7 of each byte.
SysexBytes frame(std::uint8_t format, int channel, std::span<const std::uint8_t> data) {
    const auto header = dumpHeader(format, channel);
    SysexBytes out(header.begin(), header.end());
    out.reserve(header.size() + data.size() + 2);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(dumpChecksum(data));
    out.push_back(kSysexEnd);
    return out;
}

// Each parameter of a single-voice dump and where it goes in the packed record, worked out
// once from the parameter and field tables: archives hold thousands of single voices, and
// looking each field up again for every voice cost more than reading them.
struct DumpToRecord {
    std::uint8_t parameter;  // the byte of the dump
    std::uint8_t dumpMask;   // its bits the dump carries
    std::uint8_t byte;       // the byte of the record
    std::uint8_t mask;       // the field's bits in that byte
    std::uint8_t shift;
};

// Built at compile time. The array's size counts the same parameters the loops below add, so a
// step beyond it would fail to compile. The name has no step here; packVoiceDumpData copies it
// separately.
constexpr auto kDumpToRecord = [] {
    std::array<DumpToRecord, kOperatorCount * kOperatorParameters.size() + kVoiceParameters.size()>
        steps{};
    std::size_t n = 0;
    auto add = [&](const ParameterField& p, int op) {
        const FieldInfo& info = fieldInfo(p.field);
        // A voice parameter's number is already its place in the dump, while an operator's counts
        // from that operator's base.
        const int number = op == 0 ? p.parameter : operatorBaseParameter(op) + p.parameter;
        steps[n++] = {static_cast<std::uint8_t>(number), p.dumpMask,
                      static_cast<std::uint8_t>(fieldByte(p.field, op)), info.mask,
                      static_cast<std::uint8_t>(info.shift)};
    };
    for (int op = kOperatorCount; op >= 1; --op)
        for (const ParameterField& p : kOperatorParameters) add(p, op);
    for (const ParameterField& p : kVoiceParameters) add(p, 0);
    return steps;
}();

// Channels 1 to 16 become 0 to 15 in the low half of the third byte: channel 3 gives 0x22. The
// mask keeps an outside value from altering the 0x20 that marks a request, so 17 wraps to channel
// 1's byte.
std::array<std::uint8_t, 5> request(std::uint8_t format, int channel) {
    return {kSysexStart, kYamahaId, static_cast<std::uint8_t>(0x20 | ((channel - 1) & 0x0F)),
            format, kSysexEnd};
}

}  // namespace

// Unpacks each field into a byte of its own, placed by parameter number, so the order of the loops
// doesn't affect the result. Record bits outside the fields and the dump masks are lost on the
// way.
std::array<std::uint8_t, kVoiceDumpDataSize> voiceDumpData(const PackedVoice& voice) {
    std::array<std::uint8_t, kVoiceDumpDataSize> data{};
    auto put = [&](const ParameterField& p, int op) {
        const int value = extractField(voice, p.field, op);
        data[static_cast<std::size_t>(parameterNumber(p.field, op))] =
            static_cast<std::uint8_t>(value & p.dumpMask);
    };
    for (int op = kOperatorCount; op >= 1; --op)
        for (const ParameterField& p : kOperatorParameters) put(p, op);
    for (const ParameterField& p : kVoiceParameters) put(p, 0);
    for (int i = 0; i < kNameLength; ++i) {
        // Bit 7 must be clear in every data byte of a system exclusive message, name characters
        // included.
        data[static_cast<std::size_t>(kNameFirstParameter + i)] = static_cast<std::uint8_t>(
            voice.bytes[static_cast<std::size_t>(kNameOffset + i)] & 0x7F);
    }
    return data;
}

// The reverse of voiceDumpData, driven by the ready-made steps. The fixed span length means the
// caller has settled the size beforehand. Bits that neither a step nor the name writes keep what a
// new PackedVoice holds.
PackedVoice packVoiceDumpData(std::span<const std::uint8_t, kVoiceDumpDataSize> data) {
    PackedVoice voice;
    for (const DumpToRecord& step : kDumpToRecord) {
        // As setField stores a value: the field's bits replaced, the byte's others kept.
        std::uint8_t& byte = voice.bytes[step.byte];
        // Masked twice: here to the bits the dump carries, then after the shift to the field's own
        // bits, so a large value can't spill into a neighbour. With shift 2 and mask 0x1C, a 9
        // becomes 0x24 and is stored as 0x04.
        const int value = data[step.parameter] & step.dumpMask;
        byte = static_cast<std::uint8_t>((byte & ~step.mask) | ((value << step.shift) & step.mask));
    }
    for (int i = 0; i < kNameLength; ++i) {
        voice.bytes[static_cast<std::size_t>(kNameOffset + i)] = static_cast<std::uint8_t>(
            data[static_cast<std::size_t>(kNameFirstParameter + i)] & 0x7F);
    }
    return voice;
}

SysexBytes singleVoiceDump(const PackedVoice& voice, int channel) {
    const auto data = voiceDumpData(voice);
    return frame(kVoiceDumpFormat, channel, data);
}

SysexBytes bankDump(const BankRecords& records, int channel) {
    std::vector<std::uint8_t> data;
    data.reserve(kBankDumpDataSize);
    // Records go out in their packed form, byte for byte, so unused bits below bit 7 survive here,
    // unlike in a single-voice dump.
    for (const PackedVoice& voice : records)
        for (std::uint8_t b : voice.bytes) data.push_back(static_cast<std::uint8_t>(b & 0x7F));
    return frame(kBankDumpFormat, channel, data);
}

// Makes bank b, counted from 0, out of a flat list and fills the places past its end with the init
// voice. With 40 voices and 32 to a bank, bank 1 holds voices 32 to 39, then 24 init voices. A
// bank wholly past the end is all init voices.
SysexBytes cleanBank(const std::vector<PackedVoice>& voices, std::size_t b) {
    constexpr PackedVoice kInit = initVoice();
    BankRecords records;
    for (std::size_t k = 0; k < kVoicesPerBank; ++k) {
        const std::size_t v = b * kVoicesPerBank + k;
        records[k] = v < voices.size() ? voices[v] : kInit;
    }
    return bankDump(records, 1);
}

std::array<std::uint8_t, 5> bankDumpRequest(int channel) {
    return request(kBankDumpFormat, channel);
}

std::array<std::uint8_t, 5> voiceDumpRequest(int channel) {
    return request(kVoiceDumpFormat, channel);
}

// Recognises a dump by exact size, header and end byte. A wrong checksum doesn't reject it: the
// one found and the one computed are both returned for the caller to compare.
DumpInfo classifyDump(std::span<const std::uint8_t> message) {
    struct Shape {
        DumpInfo::Kind kind;
        std::uint8_t format;
        std::size_t size;
    };
    constexpr Shape kShapes[] = {
        {DumpInfo::Kind::Voice, kVoiceDumpFormat, kVoiceDumpSize},
        {DumpInfo::Kind::Bank, kBankDumpFormat, kBankDumpSize},
    };
    // The size test must come first, as it guards the read of the third byte. A dump has zero in
    // that byte's upper half, so a request (0x20 and up) stops here.
    if (message.size() < 6 || (message[2] & 0xF0) != 0) return {};
    for (const Shape& shape : kShapes) {
        // Rebuilt with the message's own channel, so a dump on any of the 16 matches. Size is
        // checked before the header is compared, which keeps that comparison inside the message.
        const auto header = dumpHeader(shape.format, message[2] + 1);
        if (message.size() != shape.size || message.back() != kSysexEnd ||
            !std::equal(header.begin(), header.end(), message.begin()))
            continue;
        // Leaves out the header in front and the checksum and end byte behind, the same stretch
        // frame computes its checksum over.
        const auto data = message.subspan(header.size(), shape.size - header.size() - 2);
        return {shape.kind, message[2] + 1, message[shape.size - 2], dumpChecksum(data)};
    }
    return {};
}

}  // namespace voxtrail
