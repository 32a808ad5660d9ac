// Temporary file and rename; see ReportFile.h.
#include "ReportFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

namespace voxtrail {
namespace {

std::string errnoText(int err) {
    return std::strerror(err != 0 ? err : EIO);
}

}  // namespace

ReportFile::ReportFile(std::filesystem::path target) : m_target(std::move(target)) {
    if (m_target.empty() || !m_target.has_filename()) {
        m_error = std::strerror(ENOENT);
        return;
    }
    // An existing folder as target would be replaced by nothing sensible: refuse it
    // as opening it for writing would.
    std::error_code ec;
    if (std::filesystem::is_directory(m_target, ec)) {
        m_error = std::strerror(EISDIR);
        return;
    }
    std::random_device random;
    const auto salt = std::to_string(random()) +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 16 && m_file == nullptr; ++attempt) {
        // A hidden name, so that file lists (the window's among them) do not show it.
        m_temp = m_target;
        m_temp.replace_filename("." + m_target.filename().string() + ".tmp-" + salt + "-" +
                                std::to_string(attempt));
        errno = 0;
        // "x": never reuse or follow an existing file.
        m_file = std::fopen(m_temp.string().c_str(), "wbx");
        if (m_file == nullptr && errno != EEXIST) break;
    }
    if (m_file == nullptr) {
        m_error = errnoText(errno);
        m_temp.clear();
    }
}

ReportFile::~ReportFile() {
    discard();
}

void ReportFile::discard() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
        m_temp.clear();
    }
}

bool ReportFile::commit(std::string_view text) {
    if (m_file == nullptr) return false;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), m_file) == text.size() &&
                         std::fflush(m_file) == 0;
    const int writeErr = errno;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!written || !closed) {
        m_error = errnoText(writeErr != 0 ? writeErr : errno);
        discard();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(m_temp, m_target, ec);
    if (ec) {
        m_error = ec.message();
        discard();
        return false;
    }
    m_temp.clear();
    return true;
}

}  // namespace voxtrail
