// Puts system-exclusive messages back together from raw MIDI input events, and says
// what else came in. Time comes in with each event, so tests drive it without waiting.
// Not thread-safe: a caller fed from an input callback on another thread serialises
// feed and poll (one mutex) and hands the events to its own thread.
#pragma once

#include "VoiceDump.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace voxtrail {

//! Time of an input event, from any fixed origin; it never goes back.
using MidiTime = std::chrono::microseconds;

//! A complete DX7 voice or bank dump, without the real-time bytes that came inside it.
struct ReceivedDump {
    SysexBytes bytes;
    DumpInfo info;
};

//! A message that is not a DX7 dump, or data bytes without a status byte.
struct IgnoredInput {
    std::vector<std::uint8_t> head;  // its first bytes (up to kHeadSize)
    std::size_t length = 0;          // all its bytes
};

//! A system-exclusive message that stopped in the middle.
struct DroppedSysex {
    std::vector<std::uint8_t> head;
    std::size_t length = 0;
    std::uint8_t interruptedBy = 0;  // the status byte that cut it short; 0: nothing more came
};

using SysexEvent = std::variant<ReceivedDump, IgnoredInput, DroppedSysex>;

//! One line saying what was ignored, e.g. "note on, channel 1: 90 3C 40".
std::string describeIgnored(const IgnoredInput& input);
//! What kind of thing was ignored, without its bytes or length, so that repeats of one
//! kind can be counted: "note on, channel 1", "data without a status byte".
std::string ignoredKind(const IgnoredInput& input);
//! One line saying what was dropped and why.
std::string describeDropped(const DroppedSysex& dropped);

class SysexAssembler {
public:
    static constexpr std::size_t kHeadSize = 8;
    //! A system-exclusive message with no byte for this long is dropped.
    static constexpr MidiTime kStallLimit = std::chrono::seconds(2);

    explicit SysexAssembler(MidiTime stallLimit = kStallLimit) : m_stallLimit(stallLimit) {}

    //! Takes the bytes of one input event, received at now; returns what they completed.
    [[nodiscard]] std::vector<SysexEvent> feed(std::span<const std::uint8_t> bytes, MidiTime now);
    //! Drops a system-exclusive message that has stalled by now; for times without input.
    [[nodiscard]] std::vector<SysexEvent> poll(MidiTime now);

    //! Bytes so far of the system-exclusive message under way (0: none).
    std::size_t pendingBytes() const { return m_inSysex ? m_length : 0; }
    //! When poll will drop the message under way, if one is.
    std::optional<MidiTime> deadline() const;
    //! The whole size of the DX7 dump under way (its format byte tells once it came; a
    //! bank's until then), or nothing when no message under way can still become one.
    std::optional<std::size_t> pendingDumpSize() const;
    //! When the system-exclusive message under way began.
    std::optional<MidiTime> pendingSince() const;

private:
    void take(std::uint8_t b, MidiTime now, std::vector<SysexEvent>& events);
    void startStatus(std::uint8_t status, MidiTime now, std::vector<SysexEvent>& events);
    void appendSysex(std::uint8_t b);
    void finishSysex(std::vector<SysexEvent>& events);
    void dropSysex(std::uint8_t interruptedBy, std::vector<SysexEvent>& events);
    void flushPending(std::vector<SysexEvent>& events);
    void dropIfStalled(MidiTime now, std::vector<SysexEvent>& events);

    MidiTime m_stallLimit;

    // System exclusive under way. Only a possible DX7 dump is kept whole.
    bool m_inSysex = false;
    bool m_keep = false;
    SysexBytes m_sysex;
    std::vector<std::uint8_t> m_head;
    std::size_t m_length = 0;
    MidiTime m_lastByteAt{};
    MidiTime m_startedAt{};

    // Other messages: running status and the bytes of the one under way.
    std::uint8_t m_status = 0;  // 0: none
    int m_dataNeeded = 0;
    std::vector<std::uint8_t> m_message;  // with no status: data bytes, the first kHeadSize
    std::size_t m_strayLength = 0;
};

}  // namespace voxtrail
