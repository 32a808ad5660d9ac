// voxtrail with no arguments: the window on the system's MIDI output.
#include "RtMidiOutputService.h"
#include "Unit1.h"
#include "WindowPacingClock.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int runWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("voxtrail");
    QApplication::setDesktopFileName("voxtrail");

    voxtrail::SystemOutput output = voxtrail::openSystemOutput();
    if (!output.service) {
        std::fprintf(stderr, "voxtrail: %s\n", output.error.c_str());
        return 1;
    }
    voxtrail::TForm1 form(*output.service, [] { return std::make_unique<voxtrail::WindowPacingClock>(); });
    form.show();
    // Closing the window runs Shutdown (closeEvent) and ends the loop.
    return QApplication::exec();
}
