// What RtMidi's output and input adapters share: the API names, and a probe that finds
// out whether an API can start before RtMidi gets to complain on stderr.
#pragma once

#include "MidiStatus.h"

#include <RtMidi.h>

#include <optional>
#include <string>
#include <string_view>

namespace voxtrail::rtmidi {

//! The RtMidi API named name ("alsa", "jack", "winmm", "core", ...).
std::optional<RtMidi::Api> apiNamed(std::string_view name);
//! Ok when api can start here, else why not.
MidiStatus whyUnavailable(RtMidi::Api api);

// Collects what RtMidi reports through its error callback while a call runs.
struct ErrorCapture {
    std::string text;     // the last message, up to the first error
    bool said = false;    // text holds a message: RtMidi reported something, a warning at least
    bool failed = false;  // RtMidi reported an error

    void clear() {
        text.clear();
        said = false;
        failed = false;
    }
    static void callback(RtMidiError::Type type, const std::string& message, void* self) {
        auto* capture = static_cast<ErrorCapture*>(self);
        if (!capture->failed) {
            capture->text = message;
            capture->said = !message.empty();
        }
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
            capture->failed = true;
    }
};

}  // namespace voxtrail::rtmidi
