// Report pieces and their formats; see VoiceReport.h.
#include "VoiceReport.h"

#include <array>
#include <cstdio>

namespace voxtrail {
namespace {

// Builds the report by appending to one string, m_text, which text() hands back. No method checks
// what came before, so the caller's order of calls is the order of the text. Labels, names and
// paths go straight to write; numbers are formatted by print, which passes its result to write, so
// line ends are converted in one place. Some parts stop in mid-line: header expects the name next,
// and operatorHead leaves its line for operatorRest to finish.
constexpr std::string_view kColumnHeader =
    "\n\n      FREQ UNIT   DT  R1 R2 R3 R4 L1 L2 L3 L4  BKPT  LC  LD   RC  RD  KRS KVS AMS OL\n\n";
constexpr std::string_view kPitchHeading = "\n\nPitch envelope: R1 R2 R3 R4   L1 L2 L3 L4\n";
constexpr std::array<Field, 8> kEnvelope{Field::R1, Field::R2, Field::R3, Field::R4,
                                         Field::L1, Field::L2, Field::L3, Field::L4};

}  // namespace

// A CR already in the piece is not looked for, so CR LF going in comes out as CR CR LF.
void VoiceReport::write(std::string_view piece) {
    for (char c : piece) {
        if (c == '\n') m_text += '\r';
        m_text += c;
    }
}

// For short number formats: snprintf returns the length of the untruncated text and that length is
// passed on, so a result must stay below 512 characters. Text of unknown length belongs in write.
template <typename... Args>
void VoiceReport::print(const char* format, Args... args) {
    std::array<char, 512> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, args...);
    write({buffer.data(), static_cast<std::size_t>(n)});
}

void VoiceReport::header(std::string_view bankPath, int patchNumber) {
    write("BANK NAME=");
    write(bankPath);  // any length, any bytes
    print("  PATCH NUMBER=%d  NAME=", patchNumber);
}

void VoiceReport::voiceName(const PackedVoice& voice) {
    // Qualified, because the member of the same name hides the namespace's function here.
    write(voxtrail::voiceName(voice));
}

void VoiceReport::columnHeader() {
    write(kColumnHeader);
}

void VoiceReport::operatorHead(int op, const Labels& labels) {
    print("OP%d  ", op);
    write(labels.frequencyText());
    write(" ");
    write(labels.unitLabel);
}

void VoiceReport::operatorRest(const PackedVoice& voice, int op, const DecodedFields& d,
                               const Labels& labels) {
    write("  ");
    write(labels.detuneLabel);
    write(" ");
    // Three characters a value, the pitch of the R1 to L4 columns in kColumnHeader.
    for (Field f : kEnvelope) print(" %2d", signedField(voice, f, op));
    write("  ");
    write(labels.breakpointLabel);
    write(" ");
    write(labels.leftCurveLabel);
    print(" %2d  ", signedField(voice, Field::LD, op));
    write(labels.rightCurveLabel);
    print(" %2d  %2d  %2d  %2d  %2d\n", signedField(voice, Field::RD, op), d.KRS, d.KVS, d.AMS,
          signedField(voice, Field::OL, op));
}

void VoiceReport::pitchEnvelope(const PackedVoice& voice) {
    write(kPitchHeading);
    // The 16 blanks match the length of "Pitch envelope: ", which puts each value under its
    // heading.
    print("                %2d %2d %2d %2d   %2d %2d %2d %2d", signedField(voice, Field::PR1),
          signedField(voice, Field::PR2), signedField(voice, Field::PR3),
          signedField(voice, Field::PR4), signedField(voice, Field::PL1),
          signedField(voice, Field::PL2), signedField(voice, Field::PL3),
          signedField(voice, Field::PL4));
}

void VoiceReport::voiceLines(const PackedVoice& voice, const Labels& labels) {
    // The algorithm is stored from 0 and shown from 1: a stored 4 prints as 5.
    print("\n\nAlg: %2d  Fdbk:%2d  Transpose: ", signedField(voice, Field::ALG) + 1,
          extractField(voice, Field::FDBK));
    write(labels.transposeLabel);
    write("  Osc Key Sync: ");
    write(labels.oscKeySyncLabel);
    print("  PMS: %2d  LFO Sync: ", extractField(voice, Field::PMS));
    write(labels.lfoSyncLabel);
    write("\n\nLFO Wave: ");
    write(labels.lfoWaveLabel);
    print("  LFO Speed: %2d  LFO Delay: %2d  LFO PMD: %2d  LFO AMD: %2d",
          signedField(voice, Field::LFO_SPEED), signedField(voice, Field::LFO_DELAY),
          signedField(voice, Field::LFO_PMD), signedField(voice, Field::LFO_AMD));
}

}  // namespace voxtrail
