// The yardstick for the window's start: an empty Qt Widgets window of the same size,
// traced by the same code as the real one.
#include "BenchTrace.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare");
    window.resize(599, 323);
    voxtrail::bench::BenchTrace::install(window);
    window.show();
    return QApplication::exec();
}
