// Runs the voxtrail executable and captures its standard output, error and exit status.
#pragma once

#include "TestFiles.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace voxtrail::test {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

//! Runs VOXTRAIL_BINARY with args in folder cwd, with no standard input. Standard output
//! goes where outRedirect says (a shell redirection such as ">/dev/full" or ">&-"; out is
//! then empty), by default into out.
inline CliResult runVoxtrail(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                             const std::string& outRedirect = {}) {
    const TempDir capture;
    std::string command = "cd " + shellQuote(cwd.string()) + " && " + shellQuote(VOXTRAIL_BINARY);
    for (const auto& a : args) command += " " + shellQuote(a);
    command += " </dev/null " +
               (outRedirect.empty() ? ">" + shellQuote((capture / "out").string()) : outRedirect) +
               " 2>" + shellQuote((capture / "err").string());
    const int raw = std::system(command.c_str());
    CliResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readText(capture / "out");
    r.err = readText(capture / "err");
    return r;
}

}  // namespace voxtrail::test
