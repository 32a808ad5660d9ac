// Receiving one dump on a thread of its own, and keeping it: the one way the window and
// `voxtrail receive` take a backup. The worker opens the input port, waits by receiveDump,
// closes the port and writes the dump by keepReceivedDump; a front end only starts it,
// may ask it to stop, and renders what it hears: the progress, the ignored and dropped
// input, and the end. Destroying the worker stops a wait under way and waits for it.
#pragma once

#include "DumpReceive.h"
#include "FileWriter.h"
#include "InputService.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace voxtrail {

//! What a DX7 owner does at the instrument for it to send its voices: lines ending in a
//! newline, as a terminal shows them (a window joins them into one paragraph).
inline constexpr std::string_view kDx7TransmitSteps =
    "On a DX7: with system information available (SYS INFO AVAIL), press FUNCTION, then\n"
    "button 8 until \"MIDI TRANSMIT ?\" shows, then YES to send the 32 voices. Selecting a\n"
    "voice sends that voice alone.\n";

//! Where a received dump went.
struct KeptDump {
    enum class Where {
        Asked,      //!< under the name asked for
        Elsewhere,  //!< under another name: asked says why not the one asked for
        Nowhere,    //!< no name could be written: asked says why not the one asked for
    };
    Where where = Where::Nowhere;
    std::string path;   //!< where it was written (Asked, Elsewhere)
    WriteResult asked;  //!< the write under the name asked for
    bool kept() const { return where != Where::Nowhere; }
};

//! Writes a dump to path (an existing file only when replace). A dump that came is never
//! lost to a name: when path cannot be written it goes under the first name that can be
//! created, beside it (NAME-1.EXT .. NAME-99.EXT, .syx without an extension; not beside a
//! device or the like), then ./voxtrail-received-N.syx, then the same in $TMPDIR (/tmp).
KeptDump keepReceivedDump(const std::string& path, std::span<const std::uint8_t> bytes,
                          bool replace);

struct ReceiveJob {
    InputService* service = nullptr;
    int device = 0;           //!< a current device number of service
    std::string target;       //!< the file the dump goes to
    bool replace = false;     //!< target may be replaced (the user agreed, or --force)
    std::optional<MidiTime> timeout;
    WantedDump wanted = WantedDump::VoiceOrBank;
};

struct ReceiveReport {
    ReceiveOutcome outcome;
    std::optional<KeptDump> kept;  //!< when a dump was received
};

class ReceiveWorker {
public:
    using ClockFactory = std::function<std::unique_ptr<ReceiveClock>()>;
    struct Callbacks {
        //! The port is open and the wait begins, on the worker's thread: the moment to ask an
        //! instrument for its dump. False ends it (Stopped) without a wait.
        std::function<bool()> onOpened;
        //! onProgress, onIgnored and onDropped as the wait tells them, on the worker's
        //! thread; stopRequested, when set, is asked besides stop().
        ReceiveEvents events;
        //! The end, once, on the worker's thread, after the port was closed and the dump
        //! kept; wait() may then be called.
        std::function<void(const ReceiveReport&)> onFinished;
    };

    //! clock makes the clock each wait runs on (null: the steady clock).
    explicit ReceiveWorker(ClockFactory clock = {});
    ~ReceiveWorker();
    ReceiveWorker(const ReceiveWorker&) = delete;
    ReceiveWorker& operator=(const ReceiveWorker&) = delete;

    //! Starts job; the caller leaves job.service alone until it has ended. False, and
    //! nothing started, while another is under way or without a service.
    bool start(ReceiveJob job, Callbacks callbacks);
    //! Asks the wait under way to end; from any thread.
    void stop() { m_stopRequested.store(true); }
    //! Waits until the worker's thread has ended; then the worker is free again.
    void wait();
    //! From start until wait.
    bool busy() const { return m_thread.joinable(); }

private:
    ReceiveReport run(const ReceiveJob& job, Callbacks& callbacks);

    ClockFactory m_clockFactory;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
};

}  // namespace voxtrail
