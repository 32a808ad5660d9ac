// What both front ends say of MIDI: the port box without ports, and what the MIDI calls came
// to (the codes of MidiStatus.h) in words.
#pragma once

#include "MidiStatus.h"
#include "SystemMidi.h"

#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

//! The port box text when there are no output devices.
inline constexpr std::string_view kNoSoundCard = "No sound card detected";
//! Why there is no MIDI output or input when the build has no MIDI system at all.
inline constexpr std::string_view kNoMidiSystemBuilt =
    "this voxtrail was built without any MIDI system";

//! A MIDI outcome in words. system: the system a start names (SystemFailure::system).
inline std::string midiFailureText(const MidiStatus& status, std::string_view system = {}) {
    // Starts with a blank because it is appended to the words of two cases below, InputGap and
    // CycleDropped. Both wrap it in std::string first, since a string literal and a string_view
    // cannot be joined with +.
    static constexpr std::string_view kCutDump =
        " while a dump was coming in; bytes of it may have been lost";
    const std::string& detail = status.detail;
    // Copied into a string for the joins below. It is empty when the caller passes no system, so
    // the codes whose words name a MIDI API need that argument.
    const std::string name(system);
    // There is no default here, so that a compiler that checks enum switches can point out a new
    // MidiCode that has no words yet.
    switch (status.code) {
        case MidiCode::Ok:
        // The empty result adds nothing to the list systemFailureText builds: an empty reason
        // counts as already said there.
        case MidiCode::NoSystemStarted:  // said system by system: systemFailureText
            return {};
        case MidiCode::SystemMessage:
        case MidiCode::ClientFailed:
        case MidiCode::ModuleNotLoaded:
        case MidiCode::OpenRefused:
            // The detail is the whole message for these four codes; if it is empty, so is the
            // result.
            return detail;
        case MidiCode::NoSystemBuilt:
            return std::string(kNoMidiSystemBuilt);
        case MidiCode::UnknownApiAsked:
            return "unknown MIDI API \"" + name + "\" in --midi-api";
        case MidiCode::UnknownApiInEnvironment:
            return "unknown MIDI API \"" + name + "\" in " + kMidiApiVariable;
        case MidiCode::UnknownToRtMidi:
            return "unknown MIDI API " + name;
        case MidiCode::ApiNotBuilt:
            return "the MIDI API " + name + " is not available in this build";
        case MidiCode::AlsaUnavailable:
            return "the ALSA sequencer could not be opened: " + detail;
        case MidiCode::NoServer:
            return "no JACK server is running";
        case MidiCode::ServerRefusedClient:
            return "the JACK server refused a client";
        case MidiCode::ServerDidNotAnswer:
            return "the JACK server did not answer";
        case MidiCode::NoOutputSystem:
            return "no MIDI output is available";
        case MidiCode::NoInputSystem:
            return "no MIDI input is available";
        case MidiCode::NoSuchOutput:
            return "there is no MIDI output device " + detail;
        case MidiCode::NoSuchInput:
            return "there is no MIDI input device " + detail;
        case MidiCode::NotListed:
            return detail + " is gone";
        case MidiCode::NotOpened:
            return "the device could not be opened";
        case MidiCode::OpenRefusedSilently:
            // Only a fragment, meant to follow the opening of portOpenFailureText: "could not open
            // Synth: refused".
            return "refused";
        case MidiCode::ServerGone:
            return "the JACK server has gone; list the ports again";
        case MidiCode::OutOfMemory:
            return "out of memory";
        case MidiCode::OutputPortRefused:
            return "the JACK server refused an output port";
        case MidiCode::InputPortRefused:
            return "the JACK server refused an input port";
        case MidiCode::ActivateRefused:
            return "the JACK server refused to activate Voxtrail's client";
        case MidiCode::SourceNotConnected:
            // "it" is the port that portOpenFailureText names just before these words.
            return "could not connect it to Voxtrail's input";
        case MidiCode::PortGone:
            return "the port " + detail + " is gone";
        case MidiCode::ConnectFailed:
            return "could not connect to " + detail;
        case MidiCode::NotStarted:
            return "the JACK output was not started";
        case MidiCode::MessageTooLarge:
            // This code must come with both byte counts set: 5000 and 4096 give "a message of 5000
            // bytes does not fit a JACK MIDI buffer of 4096".
            return "a message of " + std::to_string(status.messageBytes) +
                   " bytes does not fit a JACK MIDI buffer of " +
                   std::to_string(status.bufferBytes);
        case MidiCode::NotTakingMessages:
            return "the JACK server is not taking messages";
        case MidiCode::MessageDropped:
            return "a message was too long for a JACK MIDI buffer and was dropped";
        case MidiCode::ServerStalled:
            return "the JACK server has stopped running its clients";
        case MidiCode::ServerShutDown:
            return "the JACK server has shut down";
        case MidiCode::ServerStoppedAnswering:
            return "the JACK server stopped answering";
        case MidiCode::ServerTimedOut:
            // count() gives the bare number in the constant's own unit, while the "s" is fixed
            // text: a limit held in milliseconds would make five seconds read "5000 s".
            return "the JACK server did not answer within " +
                   std::to_string(kJackAnswerLimit.count()) + " s";
        case MidiCode::NotAllTaken:
            return "the JACK server did not take all messages";
        case MidiCode::InputOverflow:
            return "input came faster than it could be taken; events were lost";
        case MidiCode::QueueOverflow:
            return "input came faster than it could be taken";
        case MidiCode::InputGap:
            return "input may have been lost" + std::string(kCutDump);
        case MidiCode::CycleDropped:
            return "the JACK server dropped a cycle (an xrun)" + std::string(kCutDump);
    }
    return detail;
}

//! Why the port named name did not open (OutputService::open, InputService::open), in words.
inline std::string portOpenFailureText(const MidiStatus& status, std::string_view name) {
    // Put only before reasons that do not stand as a sentence of their own.
    const std::string opening = "could not open " + std::string(name) + ": ";
    switch (status.code) {
        // Without this case a success would reach the default and come back as an opening with no
        // reason, not as an empty string.
        case MidiCode::Ok:
            return {};
        // Said as they are: no port to speak of, or the library's own words.
        case MidiCode::NoOutputSystem:
        case MidiCode::NoInputSystem:
        case MidiCode::NoSuchOutput:
        case MidiCode::NoSuchInput:
        case MidiCode::NotListed:
        // With the opening, this one would say twice that the port could not be opened.
        case MidiCode::NotOpened:
        case MidiCode::SystemMessage:
        case MidiCode::ClientFailed:
            // No system is passed on, as none of these codes puts its name into the words.
            return midiFailureText(status);
        case MidiCode::PortGone:
            // Shorter than midiFailureText's "the port ... is gone", because the opening has
            // already spoken of a port.
            return opening + status.detail + " is gone";
        default:
            return opening + midiFailureText(status);
    }
}

//! Why no MIDI system started (the code and failures of a SystemOutput or SystemInput).
inline std::string systemFailureText(MidiCode code, const std::vector<SystemFailure>& failures) {
    // Decided by the code alone; the failures are not looked at.
    if (code == MidiCode::NoSystemBuilt) return std::string(kNoMidiSystemBuilt);
    // Each reason once: systems that failed alike (none could be loaded) are said once.
    std::string text;
    for (const SystemFailure& failure : failures) {
        // A ClientFailed detail does not say whose it is, so the system's name goes in front. Two
        // systems with the same detail thus stay two reasons: "A: refused; B: refused".
        const std::string reason = failure.why.code == MidiCode::ClientFailed
                                       ? failure.system + ": " + failure.why.detail
                                       : midiFailureText(failure.why, failure.system);
        // The parentheses keep the choice to the separator alone; without them the first reason
        // would be dropped. Reasons X, Y, X give "X; Y", in order of first appearance.
        if (text.find(reason) == std::string::npos) text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

// Takes whatever has a code and a list of failures, so the output and input sides need no common
// base class.
template <typename System>
std::string systemFailureText(const System& system) {
    return systemFailureText(system.code, system.failures);
}

}  // namespace voxtrail
