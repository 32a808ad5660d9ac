// The order of a voice send as tables, and the one loop that walks them.
#include "TransmissionSequence.h"

#include "VoiceParameters.h"
#include "VoiceReport.h"

#include <array>
#include <span>

namespace voxtrail {
namespace {

// What runs between two messages: a label step or a report point.
enum class Hook {
    None,
    VoiceName,     // report: the ten name characters
    ColumnHeader,  // report: end of line 1 and the column header
    OperatorHead,  // computeFrequency, then report: tag, frequency, unit
    BreakpointLabel,
    CurveLabels,
    DetuneLabel,
    OperatorRest,  // report: rest of the operator's line
    TransposeLabel,
    PitchEnvelope,  // report: pitch envelope lines
    OscKeySyncLabel,
    LfoSyncLabel,
    LfoWaveLabel,
    VoiceLines,  // report: algorithm and LFO lines
};

struct Step {
    Field field;  // its parameter number comes from the shared numbering
    Hook before = Hook::None;
    Hook after = Hook::None;
};

// One operator: frequency first, the envelope last.
// clang-format off
constexpr std::array<Step, 21> kOperatorSteps{{
    {Field::MODE},
    {Field::COARSE},
    {Field::FINE,   Hook::None,            Hook::OperatorHead},
    {Field::BKPT,   Hook::BreakpointLabel},
    {Field::LC,     Hook::CurveLabels},
    {Field::RC},
    {Field::LD},
    {Field::RD},
    {Field::DT,     Hook::None,            Hook::DetuneLabel},
    {Field::KRS},
    {Field::KVS},
    {Field::AMS},
    {Field::OL,     Hook::None,            Hook::OperatorRest},
    {Field::R1}, {Field::R2}, {Field::R3}, {Field::R4},
    {Field::L1}, {Field::L2}, {Field::L3}, {Field::L4},
}};

// The fields of the whole voice, after OP6.
constexpr std::array<Step, 19> kVoiceSteps{{
    {Field::TRANSPOSE, Hook::None,            Hook::TransposeLabel},
    {Field::PR1}, {Field::PR2}, {Field::PR3}, {Field::PR4},
    {Field::PL1}, {Field::PL2}, {Field::PL3},
    {Field::PL4,       Hook::None,            Hook::PitchEnvelope},
    {Field::OKS,       Hook::OscKeySyncLabel},
    {Field::LFO_SYNC,  Hook::LfoSyncLabel},
    {Field::LFO_WAVE,  Hook::None,            Hook::LfoWaveLabel},
    {Field::LFO_SPEED}, {Field::LFO_DELAY}, {Field::LFO_PMD}, {Field::LFO_AMD},
    {Field::ALG},
    {Field::FDBK},
    {Field::PMS,       Hook::None,            Hook::VoiceLines},
}};
// clang-format on

enum class BlockKind { Name, Operator, Voice };

struct Block {
    BlockKind kind;
    std::string_view label;
    int op;        // operator blocks: 1..6
    int waitMark;  // seconds after the origin to wait for; 0: no wait
};

// The origin is the whole second in which OP1's last message went out.
constexpr std::array<Block, 8> kBlocks{{
    {BlockKind::Name, "name", 0, 0},
    {BlockKind::Operator, "OP1", 1, 3},
    {BlockKind::Operator, "OP2", 2, 4},
    {BlockKind::Operator, "OP3", 3, 5},
    {BlockKind::Operator, "OP4", 4, 6},
    {BlockKind::Operator, "OP5", 5, 7},
    {BlockKind::Operator, "OP6", 6, 8},
    {BlockKind::Voice, "voice", 0, 9},
}};

static_assert(10 + 6 * kOperatorSteps.size() + kVoiceSteps.size() == kParameterCount);

// The send order holds each numbered field exactly once.
template <std::size_t N, std::size_t M>
constexpr bool sameFields(const std::array<Step, N>& steps,
                          const std::array<ParameterField, M>& numbered) {
    if (N != M) return false;
    for (const ParameterField& p : numbered) {
        int seen = 0;
        for (const Step& s : steps) seen += s.field == p.field ? 1 : 0;
        if (seen != 1) return false;
    }
    return true;
}
static_assert(sameFields(kOperatorSteps, kOperatorParameters));
static_assert(sameFields(kVoiceSteps, kVoiceParameters));

class Run {
public:
    Run(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report, int channel, int limit)
        : m_sender(sender),
          m_voice(voice),
          m_report(report),
          m_channel(static_cast<std::uint8_t>(channel)),
          m_limit(limit) {}

    std::vector<SequenceBurst> run() {
        for (const Block& block : kBlocks) {
            if (!sendBlock(block)) break;
            if (block.waitMark == 0) continue;
            // A wait ends a burst; the name goes out with OP1.
            m_bursts.push_back({block.label, std::move(m_open), block.waitMark});
            m_open.clear();
            if (m_sent >= m_limit) break;
        }
        if (!m_open.empty()) m_bursts.push_back({"", std::move(m_open), 0});
        return std::move(m_bursts);
    }

private:
    bool sendBlock(const Block& block) {
        switch (block.kind) {
            case BlockKind::Name:
                hook(Hook::VoiceName, 0);
                for (int i = 0; i < kNameLength; ++i) {
                    if (!send(kNameFirstParameter + i,
                              m_voice.bytes[static_cast<std::size_t>(kNameOffset + i)]))
                        return false;
                }
                hook(Hook::ColumnHeader, 0);
                return true;
            case BlockKind::Operator:
                decodeOperator(block.op);
                return sendSteps(kOperatorSteps, block.op);
            case BlockKind::Voice:
                m_sender.decodedFields.TRANSPOSE = signedField(m_voice, Field::TRANSPOSE);
                m_sender.decodedFields.LFO_WAVE = extractField(m_voice, Field::LFO_WAVE);
                return sendSteps(kVoiceSteps, 0);
        }
        return true;
    }

    bool sendSteps(std::span<const Step> steps, int op) {
        for (const Step& step : steps) {
            hook(step.before, op);
            // As every dump carries it: a whole byte's seven bits, the algorithm's five.
            const int value = sentField(m_voice, step.field, op);
            if (!send(parameterNumber(step.field, op), value)) return false;
            hook(step.after, op);
        }
        return true;
    }

    bool send(int parameter, int value) {
        if (m_sent >= m_limit) return false;
        // A byte of 128 or more (a damaged or short bank) keeps only its low seven
        // bits, so the message stays well-formed system exclusive.
        ParameterChange change =
            ParameterChange::forParameter(parameter, static_cast<std::uint8_t>(value & 0x7F));
        change.channel = m_channel;
        m_open.push_back(change);
        ++m_sent;
        return true;
    }

    void decodeOperator(int op) {
        DecodedFields& d = m_sender.decodedFields;
        d.MODE = extractField(m_voice, Field::MODE, op);
        d.COARSE = extractField(m_voice, Field::COARSE, op);
        d.fineFactor = fineFactorOf(signedField(m_voice, Field::FINE, op));
        d.BKPT = signedField(m_voice, Field::BKPT, op);
        d.LC = extractField(m_voice, Field::LC, op);
        d.RC = extractField(m_voice, Field::RC, op);
        d.DT = extractField(m_voice, Field::DT, op);
        d.KRS = extractField(m_voice, Field::KRS, op);
        d.KVS = extractField(m_voice, Field::KVS, op);
        d.AMS = extractField(m_voice, Field::AMS, op);
    }

    void hook(Hook h, int op) {
        Labels& labels = m_sender.labels;
        const DecodedFields& d = m_sender.decodedFields;
        switch (h) {
            case Hook::None:
                break;
            case Hook::VoiceName:
                if (m_report) m_report->voiceName(m_voice);
                break;
            case Hook::ColumnHeader:
                if (m_report) m_report->columnHeader();
                break;
            case Hook::OperatorHead:
                labels.computeFrequency(d);
                if (m_report) m_report->operatorHead(op, labels);
                break;
            case Hook::BreakpointLabel:
                labels.makeBreakpointLabel(d);
                break;
            case Hook::CurveLabels:
                labels.makeCurveLabels(d);
                break;
            case Hook::DetuneLabel:
                labels.makeDetuneLabel(d);
                break;
            case Hook::OperatorRest:
                if (m_report) m_report->operatorRest(m_voice, op, d, labels);
                break;
            case Hook::TransposeLabel:
                labels.makeTransposeLabel(d);
                break;
            case Hook::PitchEnvelope:
                if (m_report) m_report->pitchEnvelope(m_voice);
                break;
            case Hook::OscKeySyncLabel:
                labels.setOscKeySyncLabel(extractField(m_voice, Field::OKS));
                break;
            case Hook::LfoSyncLabel:
                labels.setLfoSyncLabel(extractField(m_voice, Field::LFO_SYNC));
                break;
            case Hook::LfoWaveLabel:
                labels.makeLfoWaveLabel(d);
                break;
            case Hook::VoiceLines:
                if (m_report) m_report->voiceLines(m_voice, labels);
                break;
        }
    }

    VoiceSender& m_sender;
    const PackedVoice& m_voice;
    VoiceReport* m_report;
    std::uint8_t m_channel;
    int m_limit;
    int m_sent = 0;
    std::vector<ParameterChange> m_open;  // the burst under way
    std::vector<SequenceBurst> m_bursts;
};

}  // namespace

std::vector<SequenceBurst> VoiceSender::walkVoice(const PackedVoice& currentVoice,
                                                  VoiceReport* report, int channel, int limit) {
    return Run(*this, currentVoice, report, channel, limit).run();
}

std::vector<ParameterChange> messagesOf(const std::vector<SequenceBurst>& bursts) {
    std::vector<ParameterChange> messages;
    messages.reserve(kParameterCount);
    for (const SequenceBurst& burst : bursts)
        messages.insert(messages.end(), burst.changes.begin(), burst.changes.end());
    return messages;
}

}  // namespace voxtrail
