// Reassembly of system-exclusive input; see SysexAssembler.h.
#include "SysexAssembler.h"

#include "HexText.h"

#include <cstdio>

namespace voxtrail {
namespace {

// Sorts a MIDI byte stream into events: dumps the filter keeps, other messages reported as
// ignored, and dumps that broke off. feed() first drops a stalled dump, then hands each byte to
// take(), which extends the open dump or the pending short message, or passes a status byte to
// startStatus(). Partial messages stay in the members between calls, so one may arrive in several
// pieces, and poll() finds a stall when no bytes come. The describing functions turn the resulting
// events into text.
constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEnd = 0xF7;
// Manufacturer 0x43 in a system-exclusive message's second byte.
constexpr std::uint8_t kYamahaId = 0x43;

bool isRealTime(std::uint8_t b) {
    return b >= 0xF8;
}

// Data bytes that follow a status byte; system exclusive is handled apart.
int dataBytesAfter(std::uint8_t status) {
    if (status < 0xF0) return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
    }
}

// The first bytes, and "..." when there were more.
std::string headText(const std::vector<std::uint8_t>& head, std::size_t length) {
    return hexBytes(head) + (length > head.size() ? " ..." : "");
}

std::string byteCount(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string sysexSource(const std::vector<std::uint8_t>& head) {
    if (head.size() < 2) return "system exclusive";
    if (head[1] == kYamahaId) return "system exclusive from Yamaha";
    return "system exclusive from manufacturer " + hexByte(head[1]);
}

}  // namespace

namespace {

// The words for what was ignored; lengthWords adds the byte counts that vary between
// messages of one kind.
std::string ignoredWords(const IgnoredInput& input, bool lengthWords) {
    if (input.head.empty()) return "nothing";
    const std::uint8_t status = input.head.front();
    std::string what;
    if (status < 0x80) {
        what = lengthWords ? byteCount(input.length) + " of data without a status byte"
                           : "data without a status byte";
    } else if (status < 0xF0) {
        // Indexed by the high four bits less 8, so 0x93 gives entry 1, note on, and channel 4;
        // 0xF0 and above never get here.
        static constexpr const char* kChannelMessages[] = {
            "note off",       "note on",          "key pressure", "control change",
            "program change", "channel pressure", "pitch bend"};
        what = std::string(kChannelMessages[(status >> 4) - 8]) + ", channel " +
               std::to_string((status & 0x0F) + 1);
    } else {
        switch (status) {
            case 0xF0:
                what = sysexSource(input.head);
                if (lengthWords) what += ", " + byteCount(input.length);
                break;
            case 0xF1:
                what = "time code quarter frame";
                break;
            case 0xF2:
                what = "song position";
                break;
            case 0xF3:
                what = "song select";
                break;
            case 0xF6:
                what = "tune request";
                break;
            case 0xF7:
                what = "end of system exclusive without a start";
                break;
            default:
                what = "undefined system message";
                break;
        }
    }
    return what;
}

}  // namespace

std::string describeIgnored(const IgnoredInput& input) {
    if (input.head.empty()) return "nothing";
    return ignoredWords(input, true) + ": " + headText(input.head, input.length);
}

std::string ignoredKind(const IgnoredInput& input) {
    return ignoredWords(input, false);
}

std::string describeDropped(const DroppedSysex& dropped) {
    std::string why;
    // Zero marks a stall; a byte that interrupts a dump is a status byte, so at least 0x80.
    if (dropped.interruptedBy != 0) {
        why = "status byte " + hexByte(dropped.interruptedBy) + " came before its end";
    } else {
        why = "no more bytes came";
    }
    return sysexSource(dropped.head) + " stopped after " + byteCount(dropped.length) + " (" +
           headText(dropped.head, dropped.length) + "): " + why;
}

std::vector<SysexEvent> SysexAssembler::feed(std::span<const std::uint8_t> bytes, MidiTime now) {
    std::vector<SysexEvent> events;
    // Must come before the bytes are taken: a late data byte would otherwise renew m_lastByteAt
    // and join the stalled dump. After the drop it counts as data without a status.
    dropIfStalled(now, events);
    for (std::uint8_t b : bytes) take(b, now, events);
    // Data bytes without a status are reported per event, not held for the next one.
    if (m_status == 0) flushPending(events);
    return events;
}

std::vector<SysexEvent> SysexAssembler::poll(MidiTime now) {
    std::vector<SysexEvent> events;
    dropIfStalled(now, events);
    return events;
}

std::optional<MidiTime> SysexAssembler::deadline() const {
    if (!m_inSysex) return std::nullopt;
    return m_lastByteAt + m_stallLimit;
}

std::optional<std::size_t> SysexAssembler::pendingKeptSize() const {
    // Once the filter has turned the dump down, m_sysex is empty, so there is nothing to ask the
    // size of.
    if (!m_inSysex || !m_keep) return std::nullopt;
    return m_filter.expectedSize(m_sysex);
}

std::optional<MidiTime> SysexAssembler::pendingSince() const {
    if (!m_inSysex) return std::nullopt;
    return m_startedAt;
}

void SysexAssembler::take(std::uint8_t b, MidiTime now, std::vector<SysexEvent>& events) {
    // Clock, active sensing and the like may come anywhere, even inside a message.
    if (isRealTime(b)) return;
    if (m_inSysex) {
        if (b < 0x80) {
            appendSysex(b);
            // Real-time bytes return above without touching this, so a running clock cannot hide a
            // stalled dump.
            m_lastByteAt = now;
            return;
        }
        if (b == kSysexEnd) {
            appendSysex(b);
            finishSysex(events);
            return;
        }
        // Another status byte ends the dump unfinished, then falls through to be handled as the
        // start of its own message.
        dropSysex(b, events);
    }
    if (b < 0x80) {
        // After 90 3C 40, a further 3E 40 gets the 90 put in front again and is reported as 90 3E
        // 40.
        if (m_status != 0 && m_message.empty()) m_message.push_back(m_status);  // running status
        if (m_message.size() < kHeadSize) m_message.push_back(b);
        if (m_status != 0 && static_cast<int>(m_message.size()) == 1 + m_dataNeeded) {
            events.push_back(IgnoredInput{m_message, m_message.size()});
            m_message.clear();
            if (m_status >= 0xF0) m_status = 0;  // system common: no running status
        } else if (m_status == 0) {
            // Counts every stray byte, while m_message keeps just the first kHeadSize of them.
            ++m_strayLength;
        }
        return;
    }
    // Before startStatus, which clears m_status: flushPending needs the old one to pick the right
    // length.
    flushPending(events);
    startStatus(b, now, events);
}

void SysexAssembler::startStatus(std::uint8_t status, MidiTime now,
                                 std::vector<SysexEvent>& events) {
    // A status byte that gets here ends running status; only one that expects data sets it again.
    m_status = 0;
    if (status == kSysexStart) {
        m_inSysex = true;
        m_keep = true;
        m_sysex.assign(1, status);
        m_head.assign(1, status);
        m_length = 1;
        m_lastByteAt = now;
        m_startedAt = now;
        return;
    }
    m_dataNeeded = dataBytesAfter(status);
    // These are complete in one byte, so they are reported at once and leave no status for later
    // data.
    if (status == kSysexEnd || m_dataNeeded == 0) {
        events.push_back(IgnoredInput{{status}, 1});
        return;
    }
    m_status = status;
    m_message.assign(1, status);
}

void SysexAssembler::appendSysex(std::uint8_t b) {
    ++m_length;
    if (m_head.size() < kHeadSize) m_head.push_back(b);
    if (!m_keep) return;
    m_sysex.push_back(b);
    // Asked after each byte, so an unwanted dump stops taking memory early; m_head and m_length go
    // on for the report.
    if (!m_filter.mayKeep(m_sysex)) {
        m_keep = false;
        // Swapping with an empty vector gives the memory back, which clear() would not.
        std::vector<std::uint8_t>().swap(m_sysex);
    }
}

void SysexAssembler::finishSysex(std::vector<SysexEvent>& events) {
    if (m_keep && m_filter.keeps(m_sysex)) {
        events.push_back(KeptSysex{std::move(m_sysex)});
    } else {
        events.push_back(IgnoredInput{m_head, m_length});
    }
    m_inSysex = false;
    m_keep = false;
    std::vector<std::uint8_t>().swap(m_sysex);
    m_head.clear();
    m_length = 0;
}

void SysexAssembler::dropSysex(std::uint8_t interruptedBy, std::vector<SysexEvent>& events) {
    events.push_back(DroppedSysex{m_head, m_length, interruptedBy});
    m_inSysex = false;
    m_keep = false;
    std::vector<std::uint8_t>().swap(m_sysex);
    m_head.clear();
    m_length = 0;
}

void SysexAssembler::flushPending(std::vector<SysexEvent>& events) {
    if (m_message.empty()) return;
    // A short message cut off by a new status byte is held whole, but stray data may run past what
    // m_message holds.
    const std::size_t length = m_status == 0 ? m_strayLength : m_message.size();
    events.push_back(IgnoredInput{m_message, length});
    m_message.clear();
    m_strayLength = 0;
}

void SysexAssembler::dropIfStalled(MidiTime now, std::vector<SysexEvent>& events) {
    // The limit runs from the last byte, not the start, so a long dump is fine while bytes keep
    // coming.
    if (m_inSysex && now - m_lastByteAt >= m_stallLimit) dropSysex(0, events);
}

}  // namespace voxtrail
