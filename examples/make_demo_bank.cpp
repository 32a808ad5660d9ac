// Writes examples/demo.syx: a 32-voice bulk dump of simple voices designed for Voxtrail's
// examples. Usage: make_demo_bank OUTPUT
#include "PackedVoice.h"

#include <cstdio>
#include <string_view>
#include <vector>

using namespace voxtrail;

namespace {

// Makes a bank of 32 voices from a table and writes it to the file named on the command line as
// one system-exclusive message. The table describes each voice by six operators, built by small
// envelope helpers, and a few voice-wide settings. pack turns such an entry into a 128-byte packed
// record, filling in the settings the examples share. main appends the records in table order
// behind the header, adds up their bytes on the way for the checksum, and opens the output only
// once the message is complete.
struct Op {
    int coarse, fine, level;              // ratio mode frequency and output level
    int r1, r2, r3, r4, l1, l2, l3, l4;   // envelope
    // The middle of the DX7's stored range 0..14, which means no detuning.
    int detune = 7;
    int velocity = 2;
};

// Envelopes: organ-like sustain, plucked decay, slow pad swell, percussive bell.
constexpr Op sustain(int coarse, int level, int fine = 0) { return {coarse, fine, level, 95, 60, 60, 70, 99, 97, 97, 0}; }
// The third level is 0, so the note dies away even while the key is held; sustain stays at 97
// there. The helpers take level before fine, the reverse of the order in Op: pluck(1, 85) is
// coarse 1, fine 0, level 85.
constexpr Op pluck(int coarse, int level, int fine = 0) { return {coarse, fine, level, 99, 45, 25, 60, 99, 80, 0, 0}; }
// The first rate, 45 against 95 to 99 in the other sounding envelopes, gives the slow attack; the
// third level of 90 holds the note.
constexpr Op pad(int coarse, int level, int fine = 0) { return {coarse, fine, level, 45, 30, 30, 40, 99, 92, 90, 0}; }
// Falls to 0 like pluck but at lower rates, so it rings longer. With fine 50 the ratio is half as
// high again: bell(3, 80, 50) sounds at 4.5 times the note's frequency.
constexpr Op bell(int coarse, int level, int fine = 0) { return {coarse, fine, level, 99, 32, 20, 40, 99, 70, 0, 0}; }
// An unused operator: output level 0 silences it, whatever its envelope does.
constexpr Op off() { return {1, 0, 0, 99, 99, 99, 99, 99, 99, 99, 0}; }

struct Voice {
    // Must hold at least ten characters, padded with blanks, because pack reads ten without
    // checking the length.
    std::string_view name;
    int algorithm;  // 1..32 as on the panel
    int feedback;
    Op ops[6];      // OP1 .. OP6
    // Used by entries that end after their operators; an entry giving any of these lists them in
    // this order, as VIBES does with 4, 40, 0.
    int lfoWave = 4, lfoSpeed = 35, pmd = 0;
};

// clang-format off
const std::vector<Voice> kVoices{
    {"PURE SINE ", 32, 0, {sustain(1, 99), off(), off(), off(), off(), off()}},
    {"ORGAN 1   ", 32, 0, {sustain(1, 99), sustain(2, 90), sustain(4, 82), sustain(3, 78), sustain(8, 70), sustain(1, 80, 50)}},
    {"ORGAN 2   ", 32, 7, {sustain(1, 99), sustain(2, 85), sustain(3, 80), off(), off(), off()}},
    {"BELL 1    ", 5, 0, {bell(1, 99), bell(3, 80, 50), bell(1, 99), bell(7, 70), bell(2, 95), bell(11, 60)}},
    {"BELL 2    ", 1, 3, {bell(2, 99), bell(7, 78), bell(1, 90), bell(3, 75, 50), off(), off()}},
    {"BASS 1    ", 1, 6, {pluck(1, 99), pluck(1, 85), pluck(0, 99), pluck(1, 80), off(), off()}},
    {"BASS 2    ", 5, 5, {pluck(0, 99), pluck(1, 88), pluck(1, 99), pluck(3, 72), off(), off()}},
    {"E.PIANO 1 ", 5, 6, {pluck(1, 99), bell(14, 58), pluck(1, 99), pluck(1, 70), pluck(1, 95), bell(1, 60)}},
    {"E.PIANO 2 ", 5, 4, {pluck(1, 99), bell(9, 62), pluck(1, 99), pluck(1, 74), off(), off()}},
    {"CLAV      ", 3, 7, {pluck(1, 99), pluck(3, 82), pluck(5, 75), pluck(1, 99), pluck(2, 80), off()}},
    {"HARPSI    ", 5, 3, {pluck(4, 99), pluck(3, 82), pluck(2, 99), pluck(7, 70), off(), off()}},
    {"MARIMBA   ", 7, 0, {bell(1, 99), bell(4, 70), bell(2, 99), bell(10, 60), off(), off()}},
    {"VIBES     ", 5, 2, {bell(1, 99), bell(4, 60), bell(1, 99), bell(3, 55), off(), off()}, 4, 40, 0},
    {"STRINGS   ", 2, 7, {pad(1, 99), pad(1, 80), pad(1, 99), pad(1, 75), pad(1, 99, 2), pad(3, 60)}, 0, 30, 8},
    {"PAD WARM  ", 32, 0, {pad(1, 99), pad(1, 99, 1), pad(2, 80), off(), off(), off()}, 4, 25, 5},
    {"PAD GLASS ", 5, 3, {pad(1, 99), pad(5, 60), pad(2, 90), pad(7, 55), off(), off()}, 4, 20, 4},
    {"BRASS     ", 22, 7, {sustain(1, 99), sustain(1, 95), sustain(1, 93), sustain(1, 90), sustain(1, 82), off()}},
    {"FLUTE     ", 16, 2, {sustain(1, 99), sustain(1, 60), sustain(3, 50), off(), off(), off()}, 4, 45, 6},
    {"CLARINET  ", 16, 4, {sustain(1, 99), sustain(2, 70), sustain(3, 55), off(), off(), off()}},
    {"OBOE      ", 16, 5, {sustain(1, 99), sustain(1, 72), sustain(4, 60), off(), off(), off()}},
    {"SYN LEAD  ", 1, 7, {sustain(1, 99), sustain(1, 88), sustain(1, 99), sustain(2, 80), off(), off()}, 1, 50, 10},
    {"SQUARE-ISH", 1, 7, {sustain(1, 99), sustain(2, 82), off(), off(), off(), off()}},
    {"SAW-ISH   ", 1, 7, {sustain(1, 99), sustain(1, 86), off(), off(), off(), off()}},
    {"PLUCK     ", 1, 2, {pluck(1, 99), pluck(3, 75), pluck(1, 99), pluck(5, 65), off(), off()}},
    {"GUITAR    ", 1, 4, {pluck(1, 99), pluck(3, 78), pluck(2, 99), pluck(1, 80), off(), off()}},
    {"KALIMBA   ", 5, 0, {bell(1, 99), bell(6, 62), bell(2, 90), bell(9, 58), off(), off()}},
    {"STEEL DRUM", 5, 1, {bell(1, 99), bell(3, 70, 50), bell(2, 92), bell(5, 62), off(), off()}},
    {"CHOIR     ", 32, 0, {pad(1, 99), pad(1, 90, 1), pad(2, 70), pad(4, 55), off(), off()}, 0, 28, 6},
    {"TUBULAR   ", 5, 0, {bell(1, 99), bell(3, 72, 50), bell(1, 92), bell(7, 64, 50), off(), off()}},
    {"WOODBLOCK ", 7, 0, {pluck(2, 99), pluck(5, 80), pluck(3, 95), off(), off(), off()}},
    {"SWEEP     ", 1, 7, {pad(1, 99), pad(1, 85), pad(1, 99), pad(1, 80), off(), off()}, 2, 15, 20},
    {"INIT VOICE", 1, 0, {sustain(1, 99), off(), off(), off(), off(), off()}},
};
// clang-format on

PackedVoice pack(const Voice& v) {
    // Fields that are not set below, such as LD, RD, KRS, AMS and LFO_DELAY, keep what a new
    // PackedVoice holds.
    PackedVoice p;
    // k is the operator number setField expects, 1 to 6, so OP1 is ops[0].
    for (int k = 1; k <= 6; ++k) {
        const Op& op = v.ops[k - 1];
        const std::pair<Field, int> fields[] = {
            {Field::R1, op.r1}, {Field::R2, op.r2}, {Field::R3, op.r3}, {Field::R4, op.r4},
            {Field::L1, op.l1}, {Field::L2, op.l2}, {Field::L3, op.l3}, {Field::L4, op.l4},
            {Field::BKPT, 39}, {Field::LC, 0}, {Field::RC, 0}, {Field::OL, op.level},
            {Field::MODE, 0}, {Field::COARSE, op.coarse}, {Field::FINE, op.fine},
            {Field::DT, op.detune}, {Field::KVS, op.velocity}};
        for (auto [field, value] : fields) setField(p, field, value, k);
    }
    // The four pitch levels are equal, so the pitch envelope stays flat whatever its rates. The
    // algorithm goes from panel number to stored value, 32 becoming 31, the most its five bits
    // hold. PMS is raised to 3 just for voices with some pmd, such as STRINGS with 8.
    const std::pair<Field, int> voiceFields[] = {
        {Field::PR1, 99}, {Field::PR2, 99}, {Field::PR3, 99}, {Field::PR4, 99},
        {Field::PL1, 50}, {Field::PL2, 50}, {Field::PL3, 50}, {Field::PL4, 50},
        {Field::ALG, v.algorithm - 1}, {Field::FDBK, v.feedback}, {Field::OKS, 1},
        {Field::LFO_SPEED, v.lfoSpeed}, {Field::LFO_PMD, v.pmd}, {Field::LFO_SYNC, 1},
        {Field::LFO_WAVE, v.lfoWave}, {Field::PMS, v.pmd > 0 ? 3 : 0}, {Field::TRANSPOSE, 24}};
    for (auto [field, value] : voiceFields) setField(p, field, value);
    for (std::size_t i = 0; i < kNameLength; ++i) p.bytes[kNameOffset + i] = static_cast<std::uint8_t>(v.name[i]);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    // The header below announces a fixed data size, 0x20 times 128 or 4096 bytes, so a table of
    // any other length than 32 is refused too, with the same message and exit code 2.
    if (argc != 2 || kVoices.size() != 32) {
        std::fputs("usage: make_demo_bank OUTPUT\n", stderr);
        return 2;
    }
    // Bulk dump header: system exclusive, Yamaha, channel 1, format 9 (32 voices), 4096 bytes.
    std::vector<std::uint8_t> dump{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    int sum = 0;
    for (const Voice& v : kVoices) {
        // The loop keeps the temporary voice alive because bytes is a data member of it. The bytes
        // go out unmasked, so every field and name character must fit in 7 bits: a byte of 0x80 or
        // more is not data inside a system-exclusive message.
        for (std::uint8_t b : pack(v).bytes) {
            dump.push_back(b);
            sum += b;
        }
    }
    // Makes data and checksum add up to a multiple of 128: a sum of 300 leaves 44, so the checksum
    // is 84, and 384 is 3 times 128. A sum that is already a multiple gives 0.
    dump.push_back(static_cast<std::uint8_t>((-sum) & 0x7F));  // two's complement of the data sum
    dump.push_back(0xF7);

    // Binary mode, since text mode would expand each byte 10 on some platforms and damage the
    // dump.
    std::FILE* out = std::fopen(argv[1], "wb");
    // The order matters: nothing is written to a null stream, and fclose is checked last because
    // buffered bytes may reach the disk only then, so a full disk can first show there.
    if (out == nullptr || std::fwrite(dump.data(), 1, dump.size(), out) != dump.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
