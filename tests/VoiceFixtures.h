// Voices for tests: the fully worked example voice and helpers to fill records.
#pragma once

#include "PackedVoice.h"

#include <string>
#include <string_view>

namespace voxtrail::test {

// Writes one voice field by field and sets beside it the report expected for it. Operator rows
// pass through a plain struct filled by position, so a row's numbers must follow the order of its
// members; setOperator hands each to setField with the operator number. Voice and report state the
// same values twice and must be changed together.
struct OperatorValues {
    int MODE, COARSE, FINE, DT;
    int R1, R2, R3, R4, L1, L2, L3, L4;
    int BKPT, LC, LD, RC, RD, KRS, KVS, AMS, OL;
};

inline void setOperator(PackedVoice& v, int op, const OperatorValues& o) {
    const std::pair<Field, int> fields[] = {
        {Field::MODE, o.MODE}, {Field::COARSE, o.COARSE}, {Field::FINE, o.FINE}, {Field::DT, o.DT},
        {Field::R1, o.R1},     {Field::R2, o.R2},         {Field::R3, o.R3},     {Field::R4, o.R4},
        {Field::L1, o.L1},     {Field::L2, o.L2},         {Field::L3, o.L3},     {Field::L4, o.L4},
        {Field::BKPT, o.BKPT}, {Field::LC, o.LC},         {Field::LD, o.LD},     {Field::RC, o.RC},
        {Field::RD, o.RD},     {Field::KRS, o.KRS},       {Field::KVS, o.KVS},   {Field::AMS, o.AMS},
        {Field::OL, o.OL}};
    for (auto [field, value] : fields) setField(v, field, value, op);
}

// A shorter name is padded with spaces, so nothing of an earlier name remains; a longer one is cut
// at kNameLength.
inline void setName(PackedVoice& v, std::string_view name) {
    for (std::size_t i = 0; i < kNameLength; ++i) {
        v.bytes[kNameOffset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
    }
}

//! A voice with a value for every field, of which the report is known line by line.
inline PackedVoice workedVoice() {
    PackedVoice v;
    //                 MODE CRS FINE DT   R1  R2  R3  R4  L1  L2  L3 L4 BKPT LC LD RC RD KRS KVS AMS OL
    setOperator(v, 1, {0,   1,  0,   7,   99, 99, 99, 99, 99, 99, 99, 0, 39,  0, 0,  0, 0,  0,  0,  0, 99});
    setOperator(v, 2, {0,   0,  1,   10,  72, 76, 99, 71, 99, 88, 96, 0, 41,  3, 35, 0, 10, 3,  2,  1, 86});
    // With MODE 1 the frequency is fixed and a power of ten: COARSE 2 and FINE 50 give 10^2.5, the
    // report's 316.2 HZ; DT 0 reads as -7.
    setOperator(v, 3, {1,   2,  50,  0,   5,  60, 90, 50, 99, 95, 0,  0, 0,   1, 0,  2, 99, 7,  7,  3, 0});
    setOperator(v, 4, {0,   3,  25,  14,  50, 50, 50, 50, 99, 99, 99, 0, 60,  2, 20, 1, 20, 1,  0,  0, 75});
    setOperator(v, 5, {1,   3,  0,   6,   99, 20, 30, 40, 99, 50, 0,  0, 99,  0, 99, 3, 0,  2,  4,  2, 60});
    // A ratio is COARSE times 1 + FINE/100: 14 x 1.99 = 27.86. DT is stored 7 higher than shown,
    // so 8 reads as +1.
    setOperator(v, 6, {0,   14, 99,  8,   80, 80, 80, 80, 90, 80, 70, 0, 1,   3, 50, 3, 50, 0,  1,  0, 40});
    for (Field f : {Field::PR1, Field::PR2, Field::PR3, Field::PR4}) setField(v, f, 99);
    for (Field f : {Field::PL1, Field::PL2, Field::PL3, Field::PL4}) setField(v, f, 50);
    // Stored from zero: 4 is the report's algorithm 5.
    setField(v, Field::ALG, 4);
    setField(v, Field::FDBK, 6);
    setField(v, Field::OKS, 1);
    // LFO delay, PMD and AMD are left as a new PackedVoice has them; the report expects 0 for
    // each.
    setField(v, Field::LFO_SPEED, 35);
    setField(v, Field::LFO_SYNC, 0);
    setField(v, Field::LFO_WAVE, 4);
    setField(v, Field::PMS, 3);
    setField(v, Field::TRANSPOSE, 24);
    setName(v, "TEST VOICE");
    return v;
}

// The bank path and patch number are not part of the voice, so a test must supply these very ones.
// Lines end in CR LF, except the last, which has no line end.
inline const std::string kWorkedReport =
    "BANK NAME=C:\\banks\\bank01.syx  PATCH NUMBER=5  NAME=TEST VOICE\r\n"
    "\r\n"
    "      FREQ UNIT   DT  R1 R2 R3 R4 L1 L2 L3 L4  BKPT  LC  LD   RC  RD  KRS KVS AMS OL\r\n"
    "\r\n"
    "OP1   1.00 RATIO   0  99 99 99 99 99 99 99  0  C3   -LIN  0  -LIN  0   0   0   0  99\r\n"
    "OP2   0.50 RATIO  +3  72 76 99 71 99 88 96  0  D3   +LIN 35  -LIN 10   3   2   1  86\r\n"
    "OP3  316.2 HZ     -7   5 60 90 50 99 95  0  0  A-1  -EXP  0  +EXP 99   7   7   3   0\r\n"
    "OP4   3.75 RATIO  +7  50 50 50 50 99 99 99  0  A4   +EXP 20  -EXP 20   1   0   0  75\r\n"
    "OP5   1000 HZ     -1  99 20 30 40 99 50  0  0  C8   -LIN 99  +LIN  0   2   4   2  60\r\n"
    "OP6  27.86 RATIO  +1  80 80 80 80 90 80 70  0  A#-1 +LIN 50  +LIN 50   0   1   0  40\r\n"
    "\r\n"
    "\r\n"
    "Pitch envelope: R1 R2 R3 R4   L1 L2 L3 L4\r\n"
    "                99 99 99 99   50 50 50 50\r\n"
    "\r\n"
    "Alg:  5  Fdbk: 6  Transpose: C3   Osc Key Sync: ON   PMS:  3  LFO Sync: OFF\r\n"
    "\r\n"
    "LFO Wave: SINE    LFO Speed: 35  LFO Delay:  0  LFO PMD:  0  LFO AMD:  0";

}  // namespace voxtrail::test
