// Loads the window module and runs the window, so that Qt is loaded only for the window.
#pragma once

namespace voxtrail::app {

//! Runs the window; its exit status, or 1 (with a message) when the module cannot be loaded.
int runWindow(int argc, char** argv);

struct LibraryArgs;
//! Runs the library window (voxtrail library); its exit status, or 1 as runWindow.
int runLibrary(const LibraryArgs& args);

}  // namespace voxtrail::app
