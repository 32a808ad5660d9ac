// The receive loop; see DumpReceiver.h.
#include "DumpReceiver.h"

#include <algorithm>

namespace voxtrail {

using namespace std::chrono_literals;

// Carries input events from the thread that delivers them to the one that waits, and there turns
// them into one dump or a reason to stop. push and takeAll share the event list and its byte count
// under one mutex. Each round of receiveDump drains the queue, feeds the assembler, passes what it
// found to report, checks the ways the wait can end, then sleeps until the nearest time that
// matters. An event that would pass the byte limit is dropped whole and sets a flag that stays
// set.
void InputQueue::push(std::span<const std::uint8_t> bytes, MidiTime time) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bytes + bytes.size() > kMaxBytes) {
            m_overflowed = true;
            return;
        }
        m_events.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), time});
        m_bytes += bytes.size();
    }
    m_arrived.notify_one();
}

// Resetting the byte count with the list gives push its full room again; the overflow flag is left
// alone, so a loss still shows after the queue is drained.
std::vector<InputEvent> InputQueue::takeAll() {
    std::lock_guard lock(m_mutex);
    std::vector<InputEvent> taken(std::make_move_iterator(m_events.begin()),
                                  std::make_move_iterator(m_events.end()));
    m_events.clear();
    m_bytes = 0;
    return taken;
}

bool InputQueue::waitFor(std::chrono::microseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The condition is tested under the lock before sleeping, so an event pushed just before the
    // call is not missed, and a spurious wake-up goes back to waiting.
    return m_arrived.wait_for(lock, timeout, [this] { return !m_events.empty(); });
}

bool InputQueue::overflowed() const {
    std::lock_guard lock(m_mutex);
    return m_overflowed;
}

void SteadyReceiveClock::waitForInput(InputQueue& queue, MidiTime until) {
    const MidiTime left = until - now();
    if (left <= MidiTime::zero()) return;
    (void)queue.waitFor(std::min<MidiTime>(left, 50ms));
}

namespace {

// Hands what the assembler found to the caller; returns the dump when one came.
std::optional<ReceivedDump> report(std::vector<SysexEvent>& found, const ReceiveEvents& events,
                                   WantedDump wanted) {
    for (SysexEvent& event : found) {
        if (auto* dump = std::get_if<ReceivedDump>(&event)) {
            // With Bank wanted, a single voice is reported as ignored and the loop goes on;
            // returning here leaves later events in found unreported.
            if (wanted == WantedDump::VoiceOrBank || dump->info.kind == DumpInfo::Kind::Bank)
                return std::move(*dump);
            if (events.onIgnored)
                events.onIgnored("single-voice dump (waiting for 32 voices)",
                                 "single-voice dump, channel " +
                                     std::to_string(dump->info.channel) +
                                     " (waiting for 32 voices)");
        } else if (const auto* ignored = std::get_if<IgnoredInput>(&event)) {
            if (events.onIgnored) events.onIgnored(ignoredKind(*ignored), describeIgnored(*ignored));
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
    const auto size = assembler.pendingDumpSize();
    const auto since = assembler.pendingSince();
    if (!size || !since) return end;
    // For 4104 bytes this is 4104 * 1,000,000 / 3125 = 1,313,280 microseconds, about 1.31 s;
    // multiplying first keeps the fraction of a second.
    const MidiTime needed = std::chrono::duration_cast<MidiTime>(
        std::chrono::microseconds(*size * 1'000'000 / kMidiBytesPerSecond));
    // The maximum means a dump under way can extend the wait but never shorten it.
    return std::max(end, *since + needed + SysexAssembler::kStallLimit);
}

}  // namespace

ReceiveOutcome receiveDump(InputQueue& queue, InputConnection& connection, ReceiveClock& clock,
                           const ReceiveEvents& events, std::optional<MidiTime> timeout,
                           WantedDump wanted) {
    using Result = ReceiveOutcome::Result;
    SysexAssembler assembler;
    const MidiTime start = clock.now();
    std::size_t shownBytes = 0;
    for (;;) {
        // Draining comes before the checks below, so a complete dump already queued is returned
        // even if a stop, a failure or the timeout is also due.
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
        // Stored also when the count falls, so the next message reports progress from its own
        // first bytes.
        shownBytes = pending;

        if (events.stopRequested && events.stopRequested()) return {Result::Stopped, {}, {}};
        if (MidiStatus health = connection.health(); !health)
            return {Result::InputFailed, {}, health.reason()};
        if (queue.overflowed())
            return {Result::InputFailed, {}, "input came faster than it could be taken"};

        const MidiTime now = clock.now();
        // Worked out anew each round: once no dump is pending, the end falls back to start plus
        // timeout.
        const std::optional<MidiTime> end = waitEnd(assembler, timeout, start);
        if (end && now >= *end) return {Result::TimedOut, {}, {}};
        MidiTime until = now + 1s;
        if (end) until = std::min(until, *end);
        // Waking at the assembler's deadline lets the poll above act on a stalled message on time.
        if (const auto deadline = assembler.deadline()) until = std::min(until, *deadline);
        clock.waitForInput(queue, until);
    }
}

}  // namespace voxtrail
