// Picks the system's MIDI output and input: the API asked for (an option, else the environment
// variable VOXTRAIL_MIDI_API), or the platform's APIs in turn (Linux: ALSA, then JACK).
#pragma once

#include "InputService.h"
#include "OutputService.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voxtrail {

//! The environment variable that chooses the MIDI API when no option does.
inline constexpr const char* kMidiApiVariable = "VOXTRAIL_MIDI_API";

//! A MIDI system that did not start: the name it was asked by, and why.
struct SystemFailure {
    std::string system;
    MidiStatus why;
};

//! The outcome of openSystemOutput.
struct [[nodiscard]] SystemOutput {
    //! Null only when a chosen API could not start.
    std::unique_ptr<OutputService> service;
    //! The API in use ("alsa", "jack", "winmm", "core"); empty when none started.
    std::string api;
    //! Ok when an API started; NoSystemStarted when none (or not the chosen one) did, and
    //! failures says why, API by API in the order tried; NoSystemBuilt when none was built.
    MidiCode code = MidiCode::Ok;
    std::vector<SystemFailure> failures;
    bool started() const { return code == MidiCode::Ok; }
};

//! A SystemOutput or SystemInput without a service: system did not start, for why.
template <typename System>
System notStarted(std::string_view system, MidiStatus why) {
    System none;
    none.code = MidiCode::NoSystemStarted;
    none.failures.push_back({std::string(system), std::move(why)});
    return none;
}

//! The names --midi-api offers: the systems of this platform that this build has, each
//! under every name it answers to (e.g. "alsa", "jack"; "winmm", "windows_mm").
std::vector<std::string> midiApiNames();

//! The systems this build has, one name each, in the order they are tried ("alsa", "jack").
std::vector<std::string> builtMidiApis();

//! Whether opening with apiName (by the rules of openSystemOutput) may start system
//! ("jack"): it is the one chosen, or none is and the platform's order holds it.
bool mayStartMidiSystem(std::string_view apiName, std::string_view system);

//! Starts the system's MIDI output. apiName (else VOXTRAIL_MIDI_API) chooses one API;
//! with neither, the platform's APIs are tried in turn and the first that starts is
//! used; when none does, the service has no devices and the outcome says why.
SystemOutput openSystemOutput(std::string_view apiName = {});

//! A service with no devices: what a system without MIDI output offers.
std::unique_ptr<OutputService> noOutputService();

//! The outcome of openSystemInput; as SystemOutput.
struct [[nodiscard]] SystemInput {
    std::unique_ptr<InputService> service;
    std::string api;
    MidiCode code = MidiCode::Ok;
    std::vector<SystemFailure> failures;
    bool started() const { return code == MidiCode::Ok; }
};

//! Starts the system's MIDI input, choosing the API by the rules of openSystemOutput.
SystemInput openSystemInput(std::string_view apiName = {});

//! A service with no devices: what a system without MIDI input offers.
std::unique_ptr<InputService> noInputService();

//! What a look from outside this process found of the JACK server.
enum class JackServerSeen {
    Answers,  //!< a client was opened, so one can be here too
    Absent,   //!< no server runs
    Silent,   //!< a server did not answer in time
    Unknown,  //!< the look itself failed: open a client here to know
};

//! Has the linked JACK backend ask look() before it opens a client while this process has
//! opened none: a server found Absent or Silent is reported so without opening one. libjack
//! sets up state on its first client (its metadata database, more than a megabyte) that it
//! never gives back, even when no server answers; a program that looks from a child process
//! keeps that memory for the case where a server runs. Empty: no look.
void lookForJackServerWith(std::function<JackServerSeen()> look);

}  // namespace voxtrail
