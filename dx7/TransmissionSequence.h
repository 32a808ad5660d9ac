// Sending one voice as its 155 parameter changes, in the synthesizer's fixed order,
// paced by whole-second marks, with the label steps and report points on the way.
#pragma once

#include "Labels.h"
#include "PacingClock.h"
#include "PackedVoice.h"
#include "ParameterChange.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace voxtrail {

class VoiceReport;

//! Where a send stands; handed to SendEvents::onProgress after each block's messages.
struct SendProgress {
    std::string_view block;   // "OP1" (with the name before it) ... "OP6", "voice"
    int messagesSent = 0;     // so far, 1..155
    std::int64_t now = 0;     // clock reading when the block went out
    std::int64_t waitUntil = 0;  // the mark the send now waits for
    std::int64_t endsAt = 0;     // the last mark (origin + 9)
};

struct SendEvents {
    std::function<void(const SendProgress&)> onProgress;
    //! Asked before every message and after every wait; true ends the send there.
    std::function<bool()> stopRequested;
};

struct SendResult {
    int messagesSent = 0;
    bool stopped = false;
};

//! Holds what lives from send to send: the decoded fields and the labels.
class VoiceSender {
public:
    //! Sends currentVoice through sink; writes the report pieces when report is non-null.
    SendResult sendVoice(const PackedVoice& currentVoice, ParameterSink& sink, PacingClock& clock,
                         VoiceReport* report, const SendEvents& events = {});

    DecodedFields decodedFields;
    Labels labels;
};

}  // namespace voxtrail
