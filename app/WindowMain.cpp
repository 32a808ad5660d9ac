// The window module: voxtrail with no arguments loads it and runs the window on the
// system's MIDI output. Kept out of the executable so that the headless commands do
// not load Qt at all.
#include "BenchTrace.h"
#include "JackLook.h"
#include "LibraryArgs.h"
#include "MidiWords.h"
#include "OnDemandWindows.h"
#include "SystemMidi.h"
#include "Unit1.h"

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#define VOXTRAIL_EXPORT extern "C" __declspec(dllexport)
#else
#define VOXTRAIL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Whether Qt will find a display: on X11 and Wayland systems one of these must be set,
// unless a platform that needs none (offscreen, vnc, ...) is chosen.
bool haveDisplay() {
#if defined(__linux__) || defined(__FreeBSD__)
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool needsDisplay = platform == nullptr || *platform == '\0' || std::string_view(platform).starts_with("xcb") ||
                              std::string_view(platform).starts_with("wayland");
    if (!needsDisplay) return true;
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

#if !defined(_WIN32)
// SIGTERM, SIGHUP and SIGINT close the window as the user would (a send is stopped
// between two messages, the port closed), through a pipe the event loop watches.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void closeOnSignals(QWidget& window, std::function<void()> close = {}) {
    if (::pipe(g_signalPipe) != 0) return;
    for (int fd : g_signalPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, close] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        if (close) {
            close();
        } else {
            window.close();
        }
    });
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}
#endif

// The system's MIDI output, started on first use: the window asks for the ports only
// once it is on the screen, so a MIDI server that is slow to answer does not hold the
// window back.
class LazySystemOutput : public voxtrail::OutputService {
public:
    //! api: the MIDI system asked for (empty: $VOXTRAIL_MIDI_API, else the first that starts).
    explicit LazySystemOutput(std::string api = {}) : m_api(std::move(api)) {}

    // Each listing starts with the count: a system that did not start is tried again
    // then, so a MIDI server started after the window shows up when the box is opened.
    int deviceCount() override {
        if (m_fallback) m_service.reset();
        return service().deviceCount();
    }
    std::string deviceName(int device) override { return service().deviceName(device); }
    voxtrail::OpenedOutput open(int device) override { return service().open(device); }

private:
    voxtrail::OutputService& service() {
        if (!m_service) {
            voxtrail::SystemOutput output = voxtrail::openSystemOutput(m_api);
            // No system started: either no service at all (a chosen system that failed) or
            // the stand-in without devices, with the reasons.
            m_fallback = !output.service || !output.started();
            if (m_fallback) {
                // The window still works; its port box says there is nothing to send to.
                // Said once: the next tries are every opening of the port box.
                if (!m_told)
                    std::fprintf(stderr, "voxtrail: %s\n",
                                 voxtrail::systemFailureText(output).c_str());
                m_told = true;
                if (!output.service) output.service = voxtrail::noOutputService();
            }
            m_service = std::move(output.service);
        }
        return *m_service;
    }

    std::string m_api;
    std::unique_ptr<voxtrail::OutputService> m_service;
    bool m_fallback = false;
    bool m_told = false;
};

// A JACK server is looked for from a child process (JackLook.h), where JACK may be tried.
// The look starts at once, to be ready when the window lists its ports, unless ALSA,
// tried before JACK, has its sequencer (and JACK is then not tried). Kept until the
// window ends.
class JackLookForWindow {
public:
    explicit JackLookForWindow(std::string_view api) {
#if defined(__linux__)
        if (!voxtrail::mayStartMidiSystem(api, "jack")) return;
        m_look = std::make_shared<voxtrail::app::JackLook>("/proc/self/exe");
        if (!voxtrail::mayStartMidiSystem(api, "alsa") || access("/dev/snd/seq", R_OK | W_OK) != 0)
            m_look->start();
        voxtrail::lookForJackServerWith([look = m_look] { return look->see(); });
#endif
    }
    ~JackLookForWindow() {
        if (m_look) voxtrail::lookForJackServerWith({});
    }
    JackLookForWindow(const JackLookForWindow&) = delete;
    JackLookForWindow& operator=(const JackLookForWindow&) = delete;

private:
#if defined(__linux__)
    std::shared_ptr<voxtrail::app::JackLook> m_look;
#endif
};

void nameApplication() {
    // The user's settings (the library's paths) live under this name.
    QApplication::setOrganizationName("voxtrail");
    QApplication::setApplicationName("voxtrail");
    QApplication::setDesktopFileName("voxtrail");
}

}  // namespace

VOXTRAIL_EXPORT int voxtrail_runWindow(int argc, char** argv) {
    if (!haveDisplay()) {
        std::fputs("voxtrail: no display to open the window on (DISPLAY is not set); "
                   "the subcommands work without one: voxtrail --help\n",
                   stderr);
        return 1;
    }
    const JackLookForWindow jackLook({});
    QApplication application(argc, argv);
    nameApplication();

    LazySystemOutput output;
    // The MIDI input, started when Receive first opens; it outlives the window.
    std::unique_ptr<voxtrail::InputService> input;
    voxtrail::TForm1 form(output, [] { return std::make_unique<voxtrail::SteadySendClock>(); });
    form.inputService = [&input]() -> voxtrail::InputService* {
        if (!input) {
            voxtrail::SystemInput system = voxtrail::openSystemInput();
            input = system.service ? std::move(system.service) : voxtrail::noInputService();
        }
        return input.get();
    };
#if !defined(_WIN32)
    closeOnSignals(form);
#endif
    voxtrail::bench::BenchTrace::install(form);
    form.show();
    // Closing the window runs Shutdown (closeEvent) and ends the loop.
    return QApplication::exec();
}

VOXTRAIL_EXPORT int voxtrail_runLibrary(const voxtrail::app::LibraryArgs* args) {
    if (!haveDisplay()) {
        std::fputs("voxtrail: no display to open the library window on (DISPLAY is not set)\n", stderr);
        return 1;
    }
    nameApplication();
    QString error;
    voxtrail::OnDemandWindows* windows = voxtrail::onDemandWindows(error);
    if (windows == nullptr) {
        std::fprintf(stderr, "voxtrail: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    voxtrail::LibraryOptions options;
    for (const std::string& path : args->paths) options.paths << QFile::decodeName(path.c_str());
    windows->startLibraryScanEarly(options);
    const JackLookForWindow jackLook(args->midiApi);

    static char name[] = "voxtrail";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    QApplication application(argc, argv);

    LazySystemOutput output(args->midiApi);
    options.port = QString::fromStdString(args->port);
    options.channel = args->channel;
    options.bankFile = QFile::decodeName(args->bank.c_str());
    voxtrail::LibraryWindow* window = windows->makeLibraryWindow(output, std::move(options), nullptr);
    // Deleted as a widget, through Qt's virtual destructor.
    const std::unique_ptr<QWidget> owner(window);
#if !defined(_WIN32)
    // A signal ends the program without a question nobody may be there to answer.
    closeOnSignals(*window, [windows, window] { windows->closeWithoutAsking(*window); });
#endif
    window->show();
    return QApplication::exec();
}
