// Finding and loading the window module; see WindowLoader.h.
#include "WindowLoader.h"

#include "LibraryArgs.h"
#include "ModuleLoader.h"

#include <cstdio>
#include <string>
#include <thread>

#if defined(__linux__) || defined(__FreeBSD__)
#include <dlfcn.h>
#endif

namespace voxtrail::app {
namespace {

using RunWindow = int (*)(int, char**);
constexpr const char* kEntryPoint = "voxtrail_runWindow";
using RunLibrary = int (*)(const LibraryArgs*);
constexpr const char* kLibraryEntryPoint = "voxtrail_runLibrary";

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
    if (auto run = reinterpret_cast<RunWindow>(
            loadModuleEntry("window", VOXTRAIL_WINDOW_MODULE, kEntryPoint, error))) {
        fontSetup.wait();
        return run(argc, argv);
    }
    std::fprintf(stderr, "voxtrail: %s\n", error.c_str());
    return 1;
}

int runLibrary(const LibraryArgs& args) {
    FontSetupReader fontSetup;
    std::string error;
    if (auto run = reinterpret_cast<RunLibrary>(
            loadModuleEntry("window", VOXTRAIL_WINDOW_MODULE, kLibraryEntryPoint, error))) {
        fontSetup.wait();
        return run(&args);
    }
    std::fprintf(stderr, "voxtrail: %s\n", error.c_str());
    return 1;
}

}  // namespace voxtrail::app
