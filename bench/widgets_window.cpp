// The yardstick for the window's memory: a plain Qt Widgets window with the controls the
// main window shows at start (two panels, the drive and filter boxes, the folder tree and
// the file list over two file-system models, the port, patch, send-as and channel boxes,
// the buttons, the check box, the edit field and the status label), and nothing else;
// traced by the same code as the real one.
#include "BenchTrace.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

QComboBox* box(QWidget* parent, QRect place, int items) {
    auto* combo = new QComboBox(parent);
    combo->setGeometry(place);
    for (int i = 1; i <= items; ++i) combo->addItem(QString::number(i));
    return combo;
}

// The models, once the window is on the screen (the real window lists its folders then).
void attachModels(QTreeView* tree, QListView* list) {
    auto* folders = new QFileSystemModel(tree);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders->setRootPath(QDir::rootPath());
    auto* folderOrder = new QSortFilterProxyModel(tree);
    folderOrder->setSourceModel(folders);
    folderOrder->sort(0);
    tree->setModel(folderOrder);
    const QModelIndex here = folderOrder->mapFromSource(folders->index(QDir::currentPath()));
    tree->setCurrentIndex(here);
    tree->scrollTo(here);

    auto* files = new QFileSystemModel(list);
    files->setFilter(QDir::Files | QDir::NoDotAndDotDot);
    auto* fileOrder = new QSortFilterProxyModel(list);
    fileOrder->setSourceModel(files);
    fileOrder->sort(0);
    list->setModel(fileOrder);
    list->setRootIndex(fileOrder->mapFromSource(files->setRootPath(QDir::currentPath())));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Widgets");
    window.resize(599, 323);

    auto* top = new QFrame(&window);
    top->setFrameStyle(QFrame::Panel | QFrame::Raised);
    top->setGeometry(0, 0, 599, 40);
    auto* left = new QFrame(&window);
    left->setFrameStyle(QFrame::Panel | QFrame::Raised);
    left->setGeometry(0, 40, 409, 283);
    box(top, {8, 8, 220, 19}, 1);
    auto* find = new QToolButton(top);
    find->setGeometry(230, 8, 23, 21);
    box(top, {255, 8, 220, 21}, 2);
    box(top, {478, 8, 75, 21}, 3);
    box(top, {555, 8, 40, 21}, 16);

    auto* tree = new QTreeView(left);
    tree->setHeaderHidden(true);
    tree->setGeometry(1, 1, 200, 281);
    auto* list = new QListView(left);
    list->setUniformItemSizes(true);
    list->setGeometry(201, 1, 200, 281);

    (new QLabel("MIDI_Port", &window))->setGeometry(456, 48, 60, 13);
    box(&window, {424, 64, 145, 21}, 0)->setEditable(true);
    (new QLabel("Patch_Name", &window))->setGeometry(456, 104, 62, 13);
    box(&window, {424, 120, 145, 21}, 32)->setEditable(true);
    (new QPushButton("Voice...", &window))->setGeometry(424, 144, 70, 21);
    (new QPushButton("Receive...", &window))->setGeometry(499, 144, 70, 21);
    (new QCheckBox("Write_Output_File", &window))->setGeometry(432, 168, 120, 17);
    (new QLineEdit("Outfile", &window))->setGeometry(424, 200, 145, 21);
    (new QPushButton("Send Midi Sysex", &window))->setGeometry(440, 240, 105, 25);
    auto* progress = new QProgressBar(&window);
    progress->setGeometry(424, 268, 145, 9);
    progress->hide();
    (new QLabel(" ", &window))->setGeometry(464, 280, 57, 13);

    voxtrail::bench::BenchTrace::install(window);
    window.show();
    QTimer::singleShot(0, &window, [tree, list] { attachModels(tree, list); });
    return QApplication::exec();
}
