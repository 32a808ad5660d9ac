// Comparing two voices; see VoiceDiff.h.
#include "VoiceDiff.h"

#include "HexText.h"
#include "Labels.h"


namespace voxtrail {
namespace {

// Strips spaces at both ends only; tabs and inner spaces stay. Text of nothing but spaces has no
// first non-space, so it comes back empty before last is used in the arithmetic.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// The number stands in only for a label with no characters at all. The test comes before trimming,
// so a label of blanks gives an empty text, not the number.
std::string labelOr(const std::string& label, int value) {
    return label.empty() ? std::to_string(value) : trimmed(label);
}

// One field as the synthesizer gets it, in the report's terms.
std::string valueText(const PackedVoice& voice, Field field, int op) {
    const int value = sentField(voice, field, op);
    // Fresh for each call, so a label can't carry over from another field or voice. Each case sets
    // just the input its label step is run for.
    DecodedFields d;
    Labels labels;
    switch (field) {
        case Field::ALG:
            // Stored from 0 and shown from 1: a stored 4 reads "5".
            return std::to_string(value + 1);
        case Field::BKPT:
            d.BKPT = value;
            labels.makeBreakpointLabel(d);
            return labelOr(labels.breakpointLabel, value);
        case Field::LC:
        case Field::RC:
            // Both curves get the value, so the left label can be read whichever of the two was
            // asked for.
            d.LC = d.RC = value;
            labels.makeCurveLabels(d);
            return labelOr(labels.leftCurveLabel, value);
        case Field::DT:
            d.DT = value;
            labels.makeDetuneLabel(d);
            return labelOr(labels.detuneLabel, value);
        case Field::MODE:
            d.MODE = value;
            // Run for its unit text alone; the other frequency inputs are left at their defaults,
            // so nothing else it works out is used here.
            labels.computeFrequency(d);
            return trimmed(labels.unitLabel);
        case Field::TRANSPOSE:
            d.TRANSPOSE = value;
            labels.makeTransposeLabel(d);
            return labelOr(labels.transposeLabel, value);
        case Field::LFO_WAVE:
            d.LFO_WAVE = value;
            labels.makeLfoWaveLabel(d);
            return labelOr(labels.lfoWaveLabel, value);
        case Field::OKS:
            labels.setOscKeySyncLabel(value);
            return trimmed(labels.oscKeySyncLabel);
        case Field::LFO_SYNC:
            labels.setLfoSyncLabel(value);
            return trimmed(labels.lfoSyncLabel);
        default:
            return std::to_string(value);
    }
}

}  // namespace

std::string reportValueText(const PackedVoice& voice, Field field, int op) {
    std::string text = valueText(voice, field, op);
    // A byte that holds more than the synthesizer gets says so.
    if (hasUnsentBits(voice, field, op)) {
        // The whole record byte is shown, not just this field's bits, so neighbours packed into
        // the same byte show up in it too.
        text += " (byte " + hexByte(voice.bytes[static_cast<std::size_t>(fieldByte(field, op))]) + ")";
    }
    return text;
}

std::vector<std::string> voiceDifferences(const PackedVoice& a, const PackedVoice& b) {
    std::vector<std::string> lines;
    auto compare = [&](const std::string& prefix, Field f, int op) {
        // Judged on the sent values: voices that differ only in unsent bits give no line. Once a
        // line is due, though, reportValueText may still name such a byte on either side.
        if (sentField(a, f, op) == sentField(b, f, op)) return;
        lines.push_back(prefix + std::string(fieldInfo(f).name) + "  " + reportValueText(a, f, op) +
                        " -> " + reportValueText(b, f, op));
    };
    for (int op = 1; op <= kOperatorCount; ++op)
        for (const FieldInfo& info : kFieldTable)
            if (info.inOperator) compare("OP" + std::to_string(op) + " ", info.field, op);
    // Op 0 stands for the whole voice, so these lines carry no operator prefix.
    for (const FieldInfo& info : kFieldTable)
        if (!info.inOperator) compare("", info.field, 0);
    if (voiceName(a) != voiceName(b))
        lines.push_back("NAME  \"" + std::string(voiceName(a)) + "\" -> \"" +
                        std::string(voiceName(b)) + "\"");
    return lines;
}

}  // namespace voxtrail
