// Finding and loading the window module; see WindowLoader.h.
#include "WindowLoader.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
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

using RunWindow = int (*)(int, char**);
constexpr const char* kEntryPoint = "voxtrail_runWindow";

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

// Beside the executable (build tree), then in the installed library folder.
std::vector<std::filesystem::path> candidates() {
    const std::filesystem::path dir = executableDirectory();
    return {dir / VOXTRAIL_WINDOW_MODULE,
            dir.parent_path() / VOXTRAIL_WINDOW_MODULE_DIR / VOXTRAIL_WINDOW_MODULE};
}

RunWindow load(const std::filesystem::path& path, std::string& error) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = "cannot load " + path.string();
        return nullptr;
    }
    return reinterpret_cast<RunWindow>(GetProcAddress(module, kEntryPoint));
#else
    // Lazy binding, as the dynamic loader does for a program linked with Qt: resolving
    // every symbol of Qt up front would delay the window by several milliseconds.
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path.string();
        return nullptr;
    }
    // The module stays loaded until the process ends.
    return reinterpret_cast<RunWindow>(dlsym(module, kEntryPoint));
#endif
}

#if defined(__linux__) || defined(__FreeBSD__)
// Where Qt draws text through fontconfig, reading fontconfig's configuration is the
// largest single step before the window's first frame (a few milliseconds of XML). It
// needs nothing from Qt, so a thread of its own does it while the module and Qt load on
// this one, and is waited for before the window starts: Qt then finds the configuration
// loaded, no two threads read it at once, and the thread never outlives the start.
// Without fontconfig, nothing happens.
class FontSetupReader {
public:
    FontSetupReader()
        : m_thread([] {
              void* fontconfig = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL);
              if (fontconfig == nullptr) return;
              if (auto init = reinterpret_cast<int (*)()>(dlsym(fontconfig, "FcInit"))) init();
              // The library stays loaded: Qt uses it from here on.
          }) {}
    ~FontSetupReader() { wait(); }
    void wait() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};
#else
struct FontSetupReader {
    void wait() {}
};
#endif

}  // namespace

int runWindow(int argc, char** argv) {
    FontSetupReader fontSetup;
    std::string error;
    for (const std::filesystem::path& path : candidates()) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        if (RunWindow run = load(path, error)) {
            fontSetup.wait();
            return run(argc, argv);
        }
        if (error.empty()) error = path.string() + " has no window in it";
        break;
    }
    if (error.empty()) error = "the window module " VOXTRAIL_WINDOW_MODULE " was not found";
    std::fprintf(stderr, "voxtrail: %s\n", error.c_str());
    return 1;
}

}  // namespace voxtrail::app
