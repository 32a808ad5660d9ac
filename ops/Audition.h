// Hearing voices as they are picked: each pick goes to the synthesizer's edit buffer as one
// single-voice dump. The MIDI wire carries a 163-byte dump in 52.2 ms and the synthesizer
// must get each one whole, so a dump never starts sooner than 52.2 ms (and a margin) after
// the one before started; at most one dump waits (a newer pick replaces it), so the last voice picked is
// always the last one sent, and holding a key down never builds a queue. Optionally a note
// follows each dump (for rack synthesizers without a keyboard), and its note-off is always
// sent: after its time, before the next dump, or when the audition ends.
#pragma once

#include "OutputService.h"
#include "PackedVoice.h"
#include "SendClock.h"

#include <array>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace voxtrail {

//! The time a 163-byte dump takes on the MIDI wire (10 bits a byte at 31,250 baud),
//! rounded up to a tenth of a millisecond.
inline constexpr std::chrono::microseconds kVoiceDumpWireTime{52200};
//! What the audition leaves between the starts of two dumps: the wire time, and a margin
//! for the way to the synthesizer, which hands messages on in periods of its own (a JACK
//! server's period is a few milliseconds): two dumps handed on 52.2 ms apart could
//! otherwise leave it closer together.
inline constexpr std::chrono::microseconds kAuditionSpacing = kVoiceDumpWireTime + std::chrono::milliseconds(6);
//! The note played after a dump: C3 (as Yamaha numbers notes), velocity 100, one second.
inline constexpr int kAuditionNote = 60;
inline constexpr int kAuditionVelocity = 100;
inline constexpr std::chrono::milliseconds kAuditionNoteLength{1000};

//! The pacing rule alone, on any clock: what to send when. Not thread-safe.
class AuditionPacer {
public:
    using TimePoint = SendClock::TimePoint;
    struct Pick {
        PackedVoice voice;
        int channel = 1;     //!< 1..16
        bool note = false;   //!< play the note after the dump
        std::uint64_t tag = 0;
    };
    //! One message to send now; `tag` is the pick's for its dump.
    struct Message {
        enum class Kind { Dump, NoteOn, NoteOff } kind = Kind::Dump;
        std::vector<std::uint8_t> bytes;
        std::uint64_t tag = 0;
    };

    //! A new pick: it waits in place of any pick still waiting.
    void pick(const Pick& pick) { m_waiting = pick; }
    //! The messages due at now, in order (empty: none); wakeAt is set to when to ask again
    //! (TimePoint::max() when nothing is waiting and no note sounds).
    std::vector<Message> due(TimePoint now, TimePoint& wakeAt);
    //! The last dump had been handed to the port by `at`, later than the time due() was
    //! asked for: the next one waits that much longer.
    void handedOn(TimePoint at);
    //! The note-off of a note still sounding, if any, as the audition ends.
    std::optional<Message> release();
    bool idle() const { return !m_waiting && !m_sounding; }

private:
    std::optional<Pick> m_waiting;
    std::optional<TimePoint> m_wireFree;  // when what was sent has left the wire
    TimePoint m_lastDumpAsked{};           // the time due() gave the last dump
    struct Sounding {
        int channel;
        TimePoint until;
    };
    std::optional<Sounding> m_sounding;
};

//! The pacer on a thread of its own, sending through a connection the front end gives it.
//! pick() returns at once; the front end's thread never waits for the wire.
class Audition {
public:
    struct Callbacks {
        //! A pick's dump was accepted by the connection; on the audition's thread.
        std::function<void(std::uint64_t tag)> onSent;
        //! The connection failed (it is let go; set one again to go on); on the audition's thread.
        std::function<void(const MidiStatus& why)> onFailed;
    };

    //! clock: null for the steady clock.
    explicit Audition(Callbacks callbacks, std::unique_ptr<SendClock> clock = {});
    //! Sends a sounding note's note-off, lets the connection go and ends the thread.
    ~Audition();
    Audition(const Audition&) = delete;
    Audition& operator=(const Audition&) = delete;

    //! The connection picks go to from now on (null: none; picks are then dropped). The
    //! previous one is let go first (a sounding note released, finish() called), so when
    //! this returns, the caller may use it for something else. The new one is begun
    //! (begin()) on the audition's thread before the first dump.
    void setConnection(OutputConnection* connection);
    void pick(const AuditionPacer::Pick& pick);

private:
    void run();
    //! With m_mutex held: releases the note and finishes the connection.
    void letGo(std::unique_lock<std::mutex>& lock);

    Callbacks m_callbacks;
    std::unique_ptr<SendClock> m_clock;
    std::mutex m_mutex;
    AuditionPacer m_pacer;
    OutputConnection* m_connection = nullptr;
    bool m_begun = false;
    bool m_stop = false;
    bool m_sending = false;  // the thread is using the connection, without the lock
    std::condition_variable_any m_idle;
    std::thread m_thread;
};

}  // namespace voxtrail
