// The window module: voxtrail with no arguments loads it and runs the window on the
// system's MIDI output. Kept out of the executable so that the headless commands do
// not load Qt at all.
#include "BenchTrace.h"
#include "RtMidiOutputService.h"
#include "Unit1.h"
#include "WindowPacingClock.h"

#include <QApplication>

#include <cstdio>
#include <memory>

#if defined(_WIN32)
#define VOXTRAIL_EXPORT extern "C" __declspec(dllexport)
#else
#define VOXTRAIL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VOXTRAIL_EXPORT int voxtrail_runWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("voxtrail");
    QApplication::setDesktopFileName("voxtrail");

    voxtrail::SystemOutput output = voxtrail::openSystemOutput();
    if (!output.service) {
        std::fprintf(stderr, "voxtrail: %s\n", output.error.c_str());
        return 1;
    }
    voxtrail::TForm1 form(*output.service,
                          [] { return std::make_unique<voxtrail::WindowPacingClock>(); });
    voxtrail::bench::BenchTrace::install(form);
    form.show();
    // Closing the window runs Shutdown (closeEvent) and ends the loop.
    return QApplication::exec();
}
