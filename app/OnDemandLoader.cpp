// The window module's way to the on-demand windows (ui/OnDemandWindows.h): the module
// voxtrail-on-demand beside this one (both in the build tree's app/, both in the installed
// module folder), loaded the first time one of its windows is asked for.
#include "OnDemandWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace voxtrail {
namespace {

using Entry = OnDemandWindows* (*)();
constexpr const char* kEntryPoint = "voxtrail_onDemandWindows";

// This module's own file, as the dynamic loader found it.
QString thisModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&thisModule), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return QFile::decodeName(info.dli_fname);
}

OnDemandWindows* load(QString& error) {
    const QString self = thisModule();
    if (self.isEmpty()) {
        error = "cannot tell where the window module is";
        return nullptr;
    }
    const QString path = QFileInfo(self).absoluteDir().filePath(VOXTRAIL_ON_DEMAND_MODULE);
    // Lazy binding, as for the window module; kept loaded until the process ends.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? QString::fromLocal8Bit(reason) : "cannot load " + path;
        return nullptr;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(module, kEntryPoint));
    if (entry == nullptr) {
        error = path + " has no " + kEntryPoint + " in it";
        return nullptr;
    }
    return entry();
}

}  // namespace

OnDemandWindows* onDemandWindows(QString& error) {
    // Tried once: a module missing now is missing for the rest of the run.
    static QString failed;
    static OnDemandWindows* const windows = load(failed);
    if (windows == nullptr) error = failed;
    return windows;
}

}  // namespace voxtrail
