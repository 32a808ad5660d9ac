// What `voxtrail library` hands the window module: the paths and choices of its command
// line, as plain strings.
#pragma once

#include <string>
#include <vector>

namespace voxtrail::app {

struct LibraryArgs {
    std::vector<std::string> paths;  //!< none: the paths listed last time
    std::string port;                //!< a name or a position; empty: none
    int channel = 1;
    std::string midiApi;             //!< empty: $VOXTRAIL_MIDI_API, else the first that starts
    std::string bank;                //!< a bank file for the bank pane; empty: a new bank
};

}  // namespace voxtrail::app
