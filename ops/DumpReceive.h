// Waiting for one DX7 dump on an input port: the events go from the backend's thread
// into an InputQueue, and receiveDump puts them together on the caller's thread until a
// voice or bank dump is complete, the wait times out, the caller stops it or the input
// fails. One home for the command line and the window.
#pragma once

#include "InputQueue.h"
#include "SysexAssembler.h"
#include "Transfer.h"
#include "VoiceDump.h"

#include <functional>
#include <optional>
#include <string>

namespace voxtrail {

//! A complete DX7 voice or bank dump, without the real-time bytes that came inside it.
struct ReceivedDump {
    SysexBytes bytes;
    DumpInfo info;
};

//! Keeps what can be a DX7 voice or bank dump: F0 43 0n 00|09 ..., up to a bank's size.
class Dx7DumpFilter : public SysexFilter {
public:
    bool mayKeep(std::span<const std::uint8_t> soFar) const override;
    //! A voice dump's size once its format byte came; a bank's until then.
    std::optional<std::size_t> expectedSize(std::span<const std::uint8_t> soFar) const override;
    bool keeps(std::span<const std::uint8_t> whole) const override;
};

struct ReceiveEvents {
    //! Bytes so far of the system-exclusive message under way, when that number grows.
    std::function<void(std::size_t bytes)> onProgress;
    //! A message that is not a DX7 dump (or not the dump asked for): its kind, so that
    //! repeats can be counted, and the whole of it in one line.
    std::function<void(const std::string& kind, const std::string& line)> onIgnored;
    //! A message that stopped in the middle, in one line; the wait goes on.
    std::function<void(const std::string& line)> onDropped;
    //! Asked while waiting; true ends the wait.
    std::function<bool()> stopRequested;
};

struct [[nodiscard]] ReceiveOutcome {
    //! OpenFailed: the port did not open (a worker that opens it says so; receiveDump never).
    enum class Result { Received, TimedOut, Stopped, InputFailed, OpenFailed };
    Result result = Result::TimedOut;
    std::optional<ReceivedDump> dump;  // when Received
    MidiStatus failure;                // when InputFailed or OpenFailed: why
};

//! Which dumps end the wait.
enum class WantedDump { VoiceOrBank, Bank };

//! MIDI speed: 31,250 bits a second, ten bits a byte.
inline constexpr std::size_t kMidiBytesPerSecond = 3125;

//! Waits for the first complete DX7 dump of the wanted kind from the events in queue
//! (filled from connection). timeout bounds the whole wait: only a DX7 dump already under
//! way when it passes may still finish, within the time its size needs at MIDI speed
//! from its start plus the stall limit. Without a timeout it waits until stopped.
ReceiveOutcome receiveDump(InputQueue& queue, InputConnection& connection, ReceiveClock& clock,
                           const ReceiveEvents& events,
                           std::optional<MidiTime> timeout = std::nullopt,
                           WantedDump wanted = WantedDump::VoiceOrBank);

//! Asks the instrument at connection for its dump (voice: the voice being edited, else
//! its 32 voices) on channel; message is set to the request sent.
TransferOutcome requestDump(OutputConnection* connection, bool voice, int channel,
                            MidiMessage& message);

}  // namespace voxtrail
