// The receive loop; see DumpReceive.h.
#include "DumpReceive.h"

#include <algorithm>

namespace voxtrail {

using namespace std::chrono_literals;

bool Dx7DumpFilter::mayKeep(std::span<const std::uint8_t> m) const {
    const std::size_t n = m.size();
    return n <= static_cast<std::size_t>(kBankDumpSize) && (n < 2 || m[1] == kYamahaId) &&
           (n < 3 || (m[2] & 0xF0) == 0) &&
           (n < 4 || m[3] == kVoiceDumpFormat || m[3] == kBankDumpFormat);
}

std::optional<std::size_t> Dx7DumpFilter::expectedSize(std::span<const std::uint8_t> m) const {
    if (m.size() > 3 && m[3] == kVoiceDumpFormat) return static_cast<std::size_t>(kVoiceDumpSize);
    return static_cast<std::size_t>(kBankDumpSize);
}

bool Dx7DumpFilter::keeps(std::span<const std::uint8_t> whole) const {
    return classifyDump(whole).kind != DumpInfo::Kind::None;
}

namespace {

// Hands what the assembler found to the caller; returns the dump when one came.
std::optional<ReceivedDump> report(std::vector<SysexEvent>& found, const ReceiveEvents& events,
                                   WantedDump wanted) {
    for (SysexEvent& event : found) {
        if (auto* kept = std::get_if<KeptSysex>(&event)) {
            const DumpInfo info = classifyDump(kept->bytes);
            if (wanted == WantedDump::VoiceOrBank || info.kind == DumpInfo::Kind::Bank)
                return ReceivedDump{std::move(kept->bytes), info};
            if (events.onIgnored)
                events.onIgnored("single-voice dump (waiting for 32 voices)",
                                 "single-voice dump, channel " + std::to_string(info.channel) +
                                     " (waiting for 32 voices)");
        } else if (const auto* ignored = std::get_if<IgnoredInput>(&event)) {
            if (events.onIgnored)
                events.onIgnored(ignoredKind(*ignored), describeIgnored(*ignored));
        } else if (events.onDropped) {
            events.onDropped(describeDropped(std::get<DroppedSysex>(event)));
        }
    }
    return std::nullopt;
}

// When a wait with a timeout ends: at the timeout, or, for a DX7 dump under way then, once
// its size at MIDI speed from its start plus the stall limit have passed.
std::optional<MidiTime> waitEnd(const SysexAssembler& assembler, std::optional<MidiTime> timeout,
                                MidiTime start) {
    if (!timeout) return std::nullopt;
    const MidiTime end = start + *timeout;
    const auto size = assembler.pendingKeptSize();
    const auto since = assembler.pendingSince();
    if (!size || !since) return end;
    const MidiTime needed = std::chrono::duration_cast<MidiTime>(
        std::chrono::microseconds(*size * 1'000'000 / kMidiBytesPerSecond));
    return std::max(end, *since + needed + SysexAssembler::kStallLimit);
}

}  // namespace

ReceiveOutcome receiveDump(InputQueue& queue, InputConnection& connection, ReceiveClock& clock,
                           const ReceiveEvents& events, std::optional<MidiTime> timeout,
                           WantedDump wanted) {
    using Result = ReceiveOutcome::Result;
    const Dx7DumpFilter filter;
    SysexAssembler assembler(filter);
    const MidiTime start = clock.now();
    std::size_t shownBytes = 0;
    for (;;) {
        for (const InputEvent& event : queue.takeAll()) {
            std::vector<SysexEvent> found = assembler.feed(event.bytes, event.time);
            // Whatever came after the dump in the same event is of no interest.
            if (auto dump = report(found, events, wanted))
                return {Result::Received, std::move(dump), {}};
        }
        std::vector<SysexEvent> stalled = assembler.poll(clock.now());
        (void)report(stalled, events, wanted);

        const std::size_t pending = assembler.pendingBytes();
        if (pending > shownBytes && events.onProgress) events.onProgress(pending);
        shownBytes = pending;

        if (events.stopRequested && events.stopRequested()) return {Result::Stopped, {}, {}};
        if (MidiStatus health = connection.health(); !health)
            return {Result::InputFailed, {}, health.reason()};
        if (queue.overflowed())
            return {Result::InputFailed, {}, "input came faster than it could be taken"};

        const MidiTime now = clock.now();
        const std::optional<MidiTime> end = waitEnd(assembler, timeout, start);
        if (end && now >= *end) return {Result::TimedOut, {}, {}};
        MidiTime until = now + 1s;
        if (end) until = std::min(until, *end);
        if (const auto deadline = assembler.deadline()) until = std::min(until, *deadline);
        clock.waitForInput(queue, until);
    }
}

TransferOutcome requestDump(OutputConnection* connection, bool voice, int channel,
                            MidiMessage& message) {
    const auto request = voice ? voiceDumpRequest(channel) : bankDumpRequest(channel);
    message.assign(request.begin(), request.end());
    SteadySendClock clock;  // one message alone: nothing waits on it
    return transferPlan(planSingleMessage("request", message), connection, clock, {});
}

}  // namespace voxtrail
