// A report file for a send: checked before the send starts, written whole (see
// FileWriter.h) once the report is complete.
#pragma once

#include "FileWriter.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace voxtrail {

class ReportFile {
public:
    //! Checks that target can be written, creating nothing; see ok() and result().
    explicit ReportFile(std::filesystem::path target, WriteOptions options = {});
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    [[nodiscard]] bool ok() const { return m_result.ok(); }
    //! The check's outcome, then the write's: why the target cannot be (or was not) written.
    const WriteResult& result() const { return m_result; }
    //! True when the target is one of options.protectedInputs (the bank being read).
    bool isInput() const { return m_result.code == WriteCode::IsInput; }
    //! True when the target is a file that options.keepExisting keeps (a file of voices).
    bool kept() const { return m_result.code == WriteCode::Kept; }
    const std::filesystem::path& target() const { return m_target; }

    //! Writes text as the whole target. False (with result()) on failure; the target is
    //! then as it was, or, when it could only be written in place, possibly cut short.
    [[nodiscard]] bool commit(std::string_view text);

private:
    std::filesystem::path m_target;
    WriteOptions m_options;
    WriteResult m_result;
};

}  // namespace voxtrail
