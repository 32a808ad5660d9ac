// A line of progress on standard error: rewritten in place on a terminal, a line of its
// own each time elsewhere (a log keeps every step).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace voxtrail::app {

class StatusLine {
public:
    StatusLine() : m_terminal(::isatty(STDERR_FILENO) == 1) {}
    ~StatusLine() { finish(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool onTerminal() const { return m_terminal; }

    void show(const std::string& text) {
        if (m_terminal) {
            std::fprintf(stderr, "\r\033[K%s", text.c_str());
            m_open = true;
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        std::fflush(stderr);
    }
    //! Ends a line rewritten in place, so that what follows starts on a line of its own.
    void finish() {
        if (m_open) std::fputc('\n', stderr);
        m_open = false;
    }

private:
    bool m_terminal;
    bool m_open = false;
};

}  // namespace voxtrail::app
