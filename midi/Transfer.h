// A paced transfer of MIDI messages to an output: bursts handed to the output one after
// another, each followed by a wait for its mark, whole seconds after the origin. Knows
// nothing of what the messages say; the outcome says how far the transfer got.
#pragma once

#include "OutputService.h"
#include "SendClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

using MidiMessage = std::vector<std::uint8_t>;

//! Messages that go out together, then the mark (seconds after the origin) to wait for.
struct Burst {
    std::string label;
    std::vector<MidiMessage> messages;
    int markAfter = 0;  // 0: no wait after this burst
};

//! Everything a transfer hands to the output. The origin of the marks is the whole
//! second in which the first burst ended.
struct SendPlan {
    std::vector<Burst> bursts;
    int messageCount() const;
};

//! One message sent alone, without pacing: a dump.
SendPlan planSingleMessage(std::string label, MidiMessage message);

//! Where a transfer stands: handed to TransferEvents::onProgress after each burst.
struct TransferProgress {
    std::string_view burst;
    int messagesSent = 0;
    int messageCount = 0;
    int secondsLeft = 0;  // until the last mark
};

struct TransferEvents {
    std::function<void(const TransferProgress&)> onProgress;
    //! Asked before every message and while waiting; true ends the transfer there (once
    //! every message was accepted, it only ends the closing wait: the send is whole).
    std::function<bool()> stopRequested;
};

struct [[nodiscard]] TransferOutcome {
    enum class Result {
        Sent,        // every message left
        Stopped,     // the user stopped it between two messages
        PortFailed,  // the output refused a message, went away or lost messages
        NoPort,      // there was no output: nothing was sent, nothing waited for
    };
    Result result = Result::Sent;
    int messagesAccepted = 0;   // by the output
    int messagesAttempted = 0;  // handed to it, the refused one included
    int messageCount = 0;
    MidiStatus failure;  // PortFailed: why

    bool sent() const { return result == Result::Sent; }
    //! Every message went out, or nothing was asked of an output since there was none.
    bool ranThrough() const { return result == Result::Sent || result == Result::NoPort; }
};

//! How often a waiting transfer looks at the output and at a stop request.
inline constexpr std::chrono::milliseconds kTransferWatchInterval{100};

//! Sends plan through connection (null: no output).
TransferOutcome transferPlan(const SendPlan& plan, OutputConnection* connection, SendClock& clock,
                             const TransferEvents& events);

}  // namespace voxtrail
