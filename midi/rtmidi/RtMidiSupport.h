// What RtMidi's output and input adapters share: the API names, and a probe that finds
// out whether an API can start before RtMidi gets to complain on stderr.
#pragma once

#include <RtMidi.h>

#include <optional>
#include <string>
#include <string_view>

namespace voxtrail::rtmidi {

//! The RtMidi API named name ("alsa", "jack", "winmm", "core", ...).
std::optional<RtMidi::Api> apiNamed(std::string_view name);
//! The name an API is reported by.
std::string nameOf(RtMidi::Api api);
//! Empty when api can start here, else why not.
std::string whyUnavailable(RtMidi::Api api);

// Collects what RtMidi reports through its error callback while a call runs.
struct ErrorCapture {
    std::string text;
    bool failed = false;

    void clear() {
        text.clear();
        failed = false;
    }
    static void callback(RtMidiError::Type type, const std::string& message, void* self) {
        auto* capture = static_cast<ErrorCapture*>(self);
        if (!capture->failed) capture->text = message;
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
            capture->failed = true;
    }
};

}  // namespace voxtrail::rtmidi
