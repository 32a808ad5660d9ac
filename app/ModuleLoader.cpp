// Finding and loading the program's modules; see ModuleLoader.h.
#include "ModuleLoader.h"

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace voxtrail::app {
namespace {

std::filesystem::path executableDirectory() {
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
#elif defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    std::error_code ec;
    return std::filesystem::canonical(buffer.c_str(), ec).parent_path();
#else
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
#endif
}

// Beside the executable (build tree), then in the installed module folder.
std::vector<std::filesystem::path> candidates(const char* fileName) {
    const std::filesystem::path dir = executableDirectory();
    return {dir / fileName, dir.parent_path() / VOXTRAIL_MODULE_DIR / fileName};
}

void* load(const std::filesystem::path& path, const char* entryPoint, std::string& error) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = "cannot load " + path.string();
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(module, entryPoint));
#else
    // Lazy binding, as the dynamic loader does for a program linked with the libraries:
    // resolving every symbol of Qt up front would delay the window by several milliseconds.
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path.string();
        return nullptr;
    }
    // The module stays loaded until the process ends.
    return dlsym(module, entryPoint);
#endif
}

}  // namespace

void* loadModuleEntry(const char* role, const char* fileName, const char* entryPoint,
                      std::string& error) {
    error.clear();
    for (const std::filesystem::path& path : candidates(fileName)) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        if (void* entry = load(path, entryPoint, error)) return entry;
        if (error.empty()) error = path.string() + " has no " + entryPoint + " in it";
        return nullptr;
    }
    error = std::string("the ") + role + " module " + fileName + " was not found";
    return nullptr;
}

}  // namespace voxtrail::app
