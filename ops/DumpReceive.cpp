// The receive loop; see DumpReceive.h.
#include "DumpReceive.h"

#include <algorithm>

namespace voxtrail {

using namespace std::chrono_literals;

// How long after input that may be a dump a gap the input tells of still counts against
// it: tens of JACK periods, more than the time it takes to be told of the gap.
constexpr MidiTime kGapReach = 200ms;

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

// Whether found holds a message that was, as far as it came, one a dump may be: whole,
// cut short or ignored at its end (a dump that lost bytes is ignored for its size).
bool mayHaveBeenDump(const std::vector<SysexEvent>& found, const SysexFilter& filter) {
    constexpr std::uint8_t kSysexStart = 0xF0;
    const auto mayBe = [&filter](const std::vector<std::uint8_t>& head) {
        return !head.empty() && head[0] == kSysexStart && filter.mayKeep(head);
    };
    return std::ranges::any_of(found, [&mayBe](const SysexEvent& event) {
        if (std::holds_alternative<KeptSysex>(event)) return true;
        if (const auto* dropped = std::get_if<DroppedSysex>(&event)) return mayBe(dropped->head);
        return mayBe(std::get<IgnoredInput>(event).head);
    });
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
    // A gap in the input (a JACK xrun) matters only when it can have cut a dump: while
    // one is under way, or close to input that may have been one, since a gap is told a
    // little after it happened. A gap while the input is idle can only take a dump's
    // start, and a dump without its start is never taken.
    std::uint64_t gapsTold = connection.inputGaps();
    std::optional<MidiTime> dumpInputAt;  // when input that may be a dump was last seen
    const auto lostInput = [&connection] {
        return ReceiveOutcome{Result::InputFailed, {}, MidiStatus::failure(connection.gapKind())};
    };
    for (;;) {
        // Asked before the events are taken: a gap told by now may lie among them.
        const std::uint64_t gaps = connection.inputGaps();
        const bool gap = gaps != gapsTold;
        gapsTold = gaps;
        for (const InputEvent& event : queue.takeAll()) {
            std::vector<SysexEvent> found = assembler.feed(event.bytes, event.time);
            if (assembler.pendingKeptSize() || mayHaveBeenDump(found, filter))
                dumpInputAt = clock.now();
            // Whatever came after the dump in the same event is of no interest.
            if (auto dump = report(found, events, wanted)) {
                if (gap || connection.inputGaps() != gapsTold) return lostInput();
                return {Result::Received, std::move(dump), {}};
            }
        }
        std::vector<SysexEvent> stalled = assembler.poll(clock.now());
        if (mayHaveBeenDump(stalled, filter)) dumpInputAt = clock.now();
        (void)report(stalled, events, wanted);
        if (gap && (assembler.pendingKeptSize() ||
                    (dumpInputAt && clock.now() - *dumpInputAt <= kGapReach)))
            return lostInput();

        const std::size_t pending = assembler.pendingBytes();
        if (pending > shownBytes && events.onProgress) events.onProgress(pending);
        shownBytes = pending;

        if (events.stopRequested && events.stopRequested()) return {Result::Stopped, {}, {}};
        if (MidiStatus health = connection.health(); !health)
            return {Result::InputFailed, {}, std::move(health)};
        if (queue.overflowed())
            return {Result::InputFailed, {}, MidiStatus::failure(MidiCode::QueueOverflow)};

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
