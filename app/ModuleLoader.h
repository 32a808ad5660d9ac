// Loading this program's modules (the window, the MIDI backends): each is loaded only by
// what uses it, so that a command never loads the libraries of what it does not do.
#pragma once

#include <string>

namespace voxtrail::app {

//! The entry point named entryPoint of the module fileName (the `role` module: "window",
//! "MIDI"), found beside the executable (a build tree), then in the installed module
//! folder, and kept loaded until the process ends. Null, with error set, when it cannot be
//! found or loaded.
void* loadModuleEntry(const char* role, const char* fileName, const char* entryPoint,
                      std::string& error);

}  // namespace voxtrail::app
