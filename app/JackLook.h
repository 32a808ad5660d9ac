// The window's look for a JACK server, from a child process: `voxtrail _jack-server`
// opens a JACK client there and tells by its exit status what it found. The window then
// opens a client of its own only when a server answers, and so never takes libjack's
// first-client state into its memory on a machine where no JACK server runs.
#pragma once

#include "SystemMidi.h"

#include <mutex>
#include <string>

namespace voxtrail::app {

//! The hidden command the child runs.
inline constexpr const char* kJackLookCommand = "_jack-server";

//! The child's exit status for what it found.
int jackLookExitStatus(const SystemOutput& output);
//! What an exit status of the child says.
JackServerSeen jackServerSeenFromExit(int status);

#if defined(__linux__)
//! Looks by running program (this program's executable) as a child.
class JackLook {
public:
    explicit JackLook(std::string program) : m_program(std::move(program)) {}
    ~JackLook();
    JackLook(const JackLook&) = delete;
    JackLook& operator=(const JackLook&) = delete;

    //! Starts a look now, to be taken by the next see().
    void start();
    //! What the look started, or a new one, found; waits for the child. From any thread.
    JackServerSeen see();

private:
    void startLocked();

    std::string m_program;
    std::mutex m_mutex;
    int m_child = -1;
};
#endif

}  // namespace voxtrail::app
