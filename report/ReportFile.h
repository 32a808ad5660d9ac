// Writing a report file whole or not at all: the text goes to a temporary file in the
// target's folder, which replaces the target only once it is complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace voxtrail {

inline constexpr std::string_view kCannotOpenOutput = "Could not open output data file.";

class ReportFile {
public:
    //! Creates the temporary file next to target; check ok() (or error()) before use.
    explicit ReportFile(std::filesystem::path target);
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    //! Removes the temporary file unless commit() succeeded; the target stays as it was.
    ~ReportFile();

    [[nodiscard]] bool ok() const { return m_file != nullptr; }
    const std::string& error() const { return m_error; }
    const std::filesystem::path& target() const { return m_target; }

    //! Writes text and puts the file in the target's place. False (with error()) on failure.
    [[nodiscard]] bool commit(std::string_view text);

private:
    void discard();

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    std::FILE* m_file = nullptr;
    std::string m_error;
};

}  // namespace voxtrail
