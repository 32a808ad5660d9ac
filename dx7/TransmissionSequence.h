// Sending one voice as its 155 parameter changes, in the synthesizer's fixed order,
// in bursts between whole-second marks, with the label steps and report points on the way.
#pragma once

#include "Labels.h"
#include "PackedVoice.h"
#include "ParameterChange.h"

#include <string_view>
#include <vector>

namespace voxtrail {

class VoiceReport;

//! Messages that go out together, then the mark to wait for: seconds after the origin,
//! the whole second in which the first burst ended (0: no wait after this burst).
struct SequenceBurst {
    std::string_view label;  // "OP1" (the name goes out with it) ... "OP6", "voice"
    std::vector<ParameterChange> changes;
    int markAfter = 0;
};

//! Holds what lives from send to send: the decoded fields and the labels.
class VoiceSender {
public:
    //! Walks currentVoice into its bursts, its messages on channel (1..16), running the
    //! label steps and, with report non-null, writing the report pieces. A limit below
    //! the whole count ends the walk after that many messages and leaves the labels as a
    //! send that ended there leaves them.
    std::vector<SequenceBurst> walkVoice(const PackedVoice& currentVoice, VoiceReport* report,
                                         int channel = 1, int limit = kParameterCount);

    DecodedFields decodedFields;
    Labels labels;
};

//! The messages of bursts in send order.
std::vector<ParameterChange> messagesOf(const std::vector<SequenceBurst>& bursts);

}  // namespace voxtrail
