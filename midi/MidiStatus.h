// What the MIDI calls come to: a code for each thing that can happen with a system, a port
// or a message, and beside it only what comes from outside (a port's name, the system's or
// a library's own message). The front ends put it into words.
#pragma once

#include "Outcome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace voxtrail {

//! The longest a JACK backend waits for its server to answer a call.
inline constexpr std::chrono::seconds kJackAnswerLimit{2};

enum class MidiCode : std::uint8_t {
    Ok,
    //! detail: the system's or a library's own message, as it is (RtMidi's, an exception's).
    SystemMessage,

    // Starting a system (SystemFailure names the system tried).
    NoSystemBuilt,            //!< this build has no MIDI system at all
    NoSystemStarted,          //!< none started: SystemOutput::failures says why
    UnknownApiAsked,          //!< the name asked for (--midi-api) is no MIDI system
    UnknownApiInEnvironment,  //!< the name kMidiApiVariable gives is no MIDI system
    UnknownToRtMidi,          //!< RtMidi has no API of that name
    ApiNotBuilt,              //!< the system is not in this build
    AlsaUnavailable,          //!< detail: ALSA's reason
    ClientFailed,             //!< no client could be made; detail: the library's message
    ModuleNotLoaded,          //!< the backends' module did not load; detail: why
    NoServer,                 //!< no JACK server runs
    ServerRefusedClient,      //!< the JACK server refused a client
    ServerDidNotAnswer,       //!< the JACK server did not answer in time

    // Opening a port.
    NoOutputSystem,       //!< no system: the stand-in without devices
    NoInputSystem,        //!< the same for input
    NoSuchOutput,         //!< detail: the number, which no output device has
    NoSuchInput,          //!< detail: the number, which no input device has
    NotListed,            //!< detail: the port, no longer listed when it was to be opened
    NotOpened,            //!< the device did not open, and nothing said why
    OpenRefused,          //!< detail: the library's reason
    OpenRefusedSilently,  //!< the library refused without a word
    ServerGone,           //!< the JACK server went away since the ports were listed
    OutOfMemory,          //!< no room for the queue between us and the server
    OutputPortRefused,    //!< the JACK server refused our output port
    InputPortRefused,     //!< the JACK server refused our input port
    ActivateRefused,      //!< the JACK server refused to activate our client
    SourceNotConnected,   //!< the source could not be connected to our input port

    // Sending and receiving.
    PortGone,                //!< detail: the port, gone from the system (also at an open)
    ConnectFailed,           //!< detail: the port that could not be connected to
    NotStarted,              //!< a message before the send began
    MessageTooLarge,         //!< see MidiStatus::messageBytes and bufferBytes
    NotTakingMessages,       //!< the queue to the server stays full
    MessageDropped,          //!< a message too long for the server's buffer was dropped
    ServerStalled,           //!< the JACK server stopped running its clients
    ServerShutDown,          //!< the JACK server shut down
    ServerStoppedAnswering,  //!< a call to the JACK server did not come back before
    ServerTimedOut,          //!< a call to the JACK server took longer than kJackAnswerLimit
    NotAllTaken,             //!< the server did not take every message sent
    InputOverflow,           //!< input came faster than the backend took it: events lost
    QueueOverflow,           //!< input came faster than the receiver took it
    InputGap,                //!< a gap in the input while a dump was coming in
    CycleDropped,            //!< the JACK server dropped a cycle while a dump was coming in
};

//! Ok, or what went wrong. The caller has to look at it.
struct [[nodiscard]] MidiStatus : Outcome<MidiCode> {
    //! MessageTooLarge: the message's size, and the most the system's buffer takes.
    std::size_t messageBytes = 0;
    std::size_t bufferBytes = 0;

    static MidiStatus success() { return MidiStatus{}; }
    static MidiStatus failure(MidiCode code, std::string detail = {}) {
        MidiStatus status;
        status.code = code;
        status.detail = std::move(detail);
        return status;
    }
};

}  // namespace voxtrail
