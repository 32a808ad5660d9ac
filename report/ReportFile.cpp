// The report file over the whole-file writer; see ReportFile.h.
#include "ReportFile.h"

namespace voxtrail {

ReportFile::ReportFile(std::filesystem::path target, WriteOptions options)
    : m_target(std::move(target)),
      m_options(std::move(options)),
      m_result(checkWritable(m_target.string(), m_options)) {}

bool ReportFile::commit(std::string_view text) {
    if (!ok()) return false;
    m_result = writeFileWhole(m_target.string(), text, m_options);
    return ok();
}

}  // namespace voxtrail
