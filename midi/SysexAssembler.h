// Puts system-exclusive messages back together from raw MIDI input events, keeping the
// ones a filter asks for, and says what else came in. Time comes in with each event, so tests drive
// it without waiting. Not thread-safe: a caller fed from an input callback on another thread
// serialises feed and poll (one mutex) and hands the events to its own thread.
#pragma once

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

//! Which system-exclusive messages are kept whole; the others are told of by their first
//! bytes and their length only. The caller knows what it waits for; reassembly does not.
class SysexFilter {
public:
    virtual ~SysexFilter() = default;
    //! True while a message that began with soFar (F0 first, one byte more each time)
    //! can still become one to keep.
    virtual bool mayKeep(std::span<const std::uint8_t> soFar) const = 0;
    //! The whole size such a message will have, as far as its first bytes tell.
    virtual std::optional<std::size_t> expectedSize(std::span<const std::uint8_t> soFar) const = 0;
    //! True when the complete message (F0 to F7) is one to keep.
    virtual bool keeps(std::span<const std::uint8_t> whole) const = 0;
};

//! A complete message that the filter keeps, without the real-time bytes that came
//! inside it.
struct KeptSysex {
    std::vector<std::uint8_t> bytes;
};

//! A message that is not kept, or data bytes without a status byte.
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

using SysexEvent = std::variant<KeptSysex, IgnoredInput, DroppedSysex>;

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

    //! filter must outlive the assembler.
    explicit SysexAssembler(const SysexFilter& filter, MidiTime stallLimit = kStallLimit)
        : m_filter(filter), m_stallLimit(stallLimit) {}

    //! Takes the bytes of one input event, received at now; returns what they completed.
    [[nodiscard]] std::vector<SysexEvent> feed(std::span<const std::uint8_t> bytes, MidiTime now);
    //! Drops a system-exclusive message that has stalled by now; for times without input.
    [[nodiscard]] std::vector<SysexEvent> poll(MidiTime now);

    //! Bytes so far of the system-exclusive message under way (0: none).
    std::size_t pendingBytes() const { return m_inSysex ? m_length : 0; }
    //! When poll will drop the message under way, if one is.
    std::optional<MidiTime> deadline() const;
    //! The whole size of the message under way as the filter tells it, or nothing when
    //! no message under way can still become one to keep.
    std::optional<std::size_t> pendingKeptSize() const;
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

    const SysexFilter& m_filter;
    MidiTime m_stallLimit;

    // System exclusive under way. Only one the filter may keep is kept whole.
    bool m_inSysex = false;
    bool m_keep = false;
    std::vector<std::uint8_t> m_sysex;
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
