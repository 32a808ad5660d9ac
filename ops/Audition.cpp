// Hearing voices as they are picked; see Audition.h.
#include "Audition.h"

#include "VoiceDump.h"

#include <algorithm>
#include <utility>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;

// A three-byte message on the wire: 30 bits at 31,250 baud.
constexpr std::chrono::microseconds kShortMessageWireTime{960};

// Channels count from 1 and go into the low four bits from 0: channel 10 gives 0x99 for note on
// and 0x89 for note off.
std::vector<std::uint8_t> noteMessage(bool on, int channel) {
    const auto status = static_cast<std::uint8_t>((on ? 0x90 : 0x80) | ((channel - 1) & 0x0F));
    return {status, static_cast<std::uint8_t>(kAuditionNote),
            static_cast<std::uint8_t>(on ? kAuditionVelocity : 0)};
}

}  // namespace

// Takes out what has to go at now, in sending order: note off, dump, note on. Messages returned
// here are gone from the pacer, so the caller must send or drop them. m_wireFree estimates when
// the wire will have carried everything so far and is empty before the first dump.
std::vector<AuditionPacer::Message> AuditionPacer::due(TimePoint now, TimePoint& wakeAt) {
    std::vector<Message> out;
    const bool dumpDue = m_waiting && (!m_wireFree || now >= *m_wireFree);
    // A due dump cuts the sounding note short, so that its note off goes out ahead of the new
    // voice.
    if (m_sounding && (now >= m_sounding->until || dumpDue)) {
        out.push_back({Message::Kind::NoteOff, noteMessage(false, m_sounding->channel), 0});
        // An idle wire is booked from now, a busy one from its end: free since 500 ms and used at
        // 700 ms, it is free again at 700.96 ms.
        if (m_wireFree) *m_wireFree = std::max(*m_wireFree, now) + kShortMessageWireTime;
        m_sounding.reset();
    }
    if (dumpDue) {
        const Pick pick = *m_waiting;
        m_waiting.reset();
        out.push_back({Message::Kind::Dump, singleVoiceDump(pick.voice, pick.channel), pick.tag});
        m_wireFree = std::max(m_wireFree.value_or(now), now) + kAuditionSpacing;
        m_lastDumpAsked = now;
        if (pick.note) {
            out.push_back({Message::Kind::NoteOn, noteMessage(true, pick.channel), 0});
            *m_wireFree += kShortMessageWireTime;
            m_sounding = Sounding{pick.channel, now + kAuditionNoteLength};
        }
    }
    wakeAt = TimePoint::max();
    // If a pick still waits here, dumpDue was false, which means m_wireFree holds a time and can
    // be read.
    if (m_waiting) wakeAt = *m_wireFree;
    if (m_sounding) wakeAt = std::min(wakeAt, m_sounding->until);
    return out;
}

void AuditionPacer::handedOn(TimePoint at) {
    // Moves the estimate by the delay of the last dump: asked for at 100 ms and handed over at 130
    // ms, it ends 30 ms later. This keeps the next dump from following too closely.
    if (m_wireFree && at > m_lastDumpAsked) *m_wireFree += at - m_lastDumpAsked;
}

std::optional<AuditionPacer::Message> AuditionPacer::release() {
    if (!m_sounding) return std::nullopt;
    Message off{Message::Kind::NoteOff, noteMessage(false, m_sounding->channel), 0};
    m_sounding.reset();
    return off;
}

Audition::Audition(Callbacks callbacks, std::unique_ptr<SendClock> clock)
    : m_callbacks(std::move(callbacks)),
      m_clock(clock ? std::move(clock) : std::make_unique<SteadySendClock>()) {
    // Started in the body, once all members are constructed, because run() uses them straight
    // away.
    m_thread = std::thread([this] { run(); });
}

Audition::~Audition() {
    {
        std::unique_lock lock(m_mutex);
        // run() uses the connection without the lock while m_sending is set, so the last messages
        // must wait for that to end.
        m_idle.wait(lock, [this] { return !m_sending; });
        letGo(lock);
        m_stop = true;
    }
    m_clock->wake();
    m_thread.join();
}

// The caller must hold the lock with m_sending false. The note off and finish() go only to a
// connection that has begun; the pacer forgets its note in either case.
void Audition::letGo(std::unique_lock<std::mutex>&) {
    if (m_connection != nullptr && m_begun) {
        if (const auto off = m_pacer.release()) (void)m_connection->sendMessage(off->bytes);
        (void)m_connection->finish();
    }
    (void)m_pacer.release();
    m_connection = nullptr;
    m_begun = false;
}

// The connection is borrowed: it must stay alive until another call here has replaced it or the
// destructor has returned.
void Audition::setConnection(OutputConnection* connection) {
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_sending; });
        // Compared after the wait, because a failed send clears m_connection. Passing the same
        // pointer again then counts as new and begins afresh.
        if (connection == m_connection) return;
        letGo(lock);
        m_connection = connection;
    }
    m_clock->wake();
}

void Audition::pick(const AuditionPacer::Pick& pick) {
    {
        std::lock_guard lock(m_mutex);
        m_pacer.pick(pick);
    }
    m_clock->wake();
}

void Audition::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        SendClock::TimePoint wakeAt;
        // Without a connection the messages taken here are dropped, so a pick that falls due
        // meanwhile is not sent later.
        std::vector<AuditionPacer::Message> messages = m_pacer.due(m_clock->now(), wakeAt);
        if (!messages.empty() && m_connection != nullptr) {
            OutputConnection* connection = m_connection;
            const bool begin = !m_begun;
            // Set before unlocking: it holds back setConnection() and the destructor, while pick()
            // can still get the lock during a slow send.
            m_sending = true;
            lock.unlock();
            MidiStatus status = begin ? connection->begin() : MidiStatus::success();
            std::vector<std::uint64_t> sent;
            std::optional<SendClock::TimePoint> handedAt;
            for (const AuditionPacer::Message& message : messages) {
                // The first failure ends the batch, and the messages after it are dropped.
                if (!status) break;
                const bool dump = message.kind == AuditionPacer::Message::Kind::Dump;
                if (dump) status = connection->startBurst();
                if (status) status = connection->sendMessage(message.bytes);
                if (dump) handedAt = m_clock->now();
                if (status && dump) sent.push_back(message.tag);
            }
            // The callbacks run on this thread with m_sending still set. They may call pick(), but
            // setConnection() would wait for ever for this send to end.
            for (const std::uint64_t tag : sent)
                if (m_callbacks.onSent) m_callbacks.onSent(tag);
            if (!status && m_callbacks.onFailed) m_callbacks.onFailed(status);
            lock.lock();
            m_sending = false;
            // Paced from when the dump really went, not from when it was due.
            if (handedAt) m_pacer.handedOn(*handedAt);
            if (status) {
                m_begun = true;
            } else if (m_connection == connection) {
                (void)m_pacer.release();
                // A failed connection gets neither note off nor finish(). Nothing more is sent
                // until setConnection() supplies one.
                m_connection = nullptr;
                m_begun = false;
            }
            m_idle.notify_all();
            // Asks the pacer again before sleeping: wakeAt predates handedOn(), and a pick may
            // have arrived during the send.
            continue;
        }
        lock.unlock();
        // Woken by a pick, a new connection or the end; never asked to sleep for ever.
        const SendClock::TimePoint now = m_clock->now();
        m_clock->sleepUntil(std::min(wakeAt, now + 1h));
        lock.lock();
    }
}

}  // namespace voxtrail
