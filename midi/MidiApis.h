// The names of the MIDI systems (APIs) a user may choose, and the name this program's
// client has in them: one table for the system choice and every backend.
#pragma once

#include <array>
#include <string_view>

namespace voxtrail {

//! How this program shows up in the MIDI system's lists of clients.
inline constexpr std::string_view kMidiClientName = "Voxtrail";

struct MidiApiName {
    std::string_view name;    //!< as given to --midi-api or VOXTRAIL_MIDI_API
    std::string_view system;  //!< the system's own name, the one reported back
};

inline constexpr std::array kMidiApiNames{
    MidiApiName{"alsa", "alsa"},   MidiApiName{"jack", "jack"},
    MidiApiName{"winmm", "winmm"}, MidiApiName{"windows_mm", "winmm"},
    MidiApiName{"core", "core"},   MidiApiName{"macosx_core", "core"},
};

//! The system a name stands for ("windows_mm": "winmm"), or empty when none.
constexpr std::string_view midiSystemNamed(std::string_view name) {
    for (const MidiApiName& entry : kMidiApiNames)
        if (entry.name == name) return entry.system;
    return {};
}

}  // namespace voxtrail
