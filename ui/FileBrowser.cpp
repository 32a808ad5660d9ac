// The window's folder and file browsing; see FileBrowser.h.
#include "FileBrowser.h"

#include "FileIconProvider.h"
#include "NameOrder.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTreeView>

#include <array>
#include <functional>
#include <utility>

namespace voxtrail {
namespace {

constexpr QRect kDriveBoxRect{8, 8, 220, 19};
constexpr QRect kFilterBoxRect{255, 8, 220, 21};
constexpr int kListWidth = 200;

struct FileFilter {
    const char* description;
    const char* mask;
};
// "*.*" means every file, with or without a dot in its name, as in the Windows
// file dialogs this list comes from; Qt's "*.*" would skip names without a dot.
constexpr std::array<FileFilter, 2> kFileFilters{{
    {"All files (*.*)", "*"},
    {"Sysex files (*.syx)", "*.syx"},
}};

// One for both models and every window, kept for the life of the process: a model's
// gatherer thread may still ask for an icon while the window is being torn down.
QAbstractFileIconProvider* fileIconProvider() {
    static auto* const provider = new FileIconProvider;
    return provider;
}

// The views show the models through a NameOrderModel; these cross between the two.
QModelIndex modelIndex(const QAbstractItemView* view, const QModelIndex& shown) {
    return static_cast<const QSortFilterProxyModel*>(view->model())->mapToSource(shown);
}
QModelIndex viewIndex(const QAbstractItemView* view, const QModelIndex& inModel) {
    return static_cast<const QSortFilterProxyModel*>(view->model())->mapFromSource(inModel);
}

// A file list on which moving the selection with the keys picks a file just as a click
// does (a list box's click event fires for both).
class FileListView : public QListView {
public:
    explicit FileListView(QWidget* parent, std::function<void()> onPick)
        : QListView(parent), m_onPick(std::move(onPick)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QModelIndex before = currentIndex();
        QListView::keyPressEvent(event);
        if (currentIndex().isValid() && currentIndex() != before) m_onPick();
    }

private:
    std::function<void()> m_onPick;
};

}  // namespace

FileBrowser::FileBrowser(QWidget* topPanel, QWidget* listPanel, const QString& startFolder,
                         QObject* parent)
    : QObject(parent), m_startFolder(startFolder) {
    m_driveBox = new QComboBox(topPanel);
    m_driveBox->setObjectName("DriveComboBox1");
    m_driveBox->setGeometry(kDriveBoxRect);
    connect(m_driveBox, &QComboBox::activated, this,
            [this](int index) { showFolder(m_driveBox->itemText(index)); });

    m_filterBox = new QComboBox(topPanel);
    m_filterBox->setObjectName("FilterComboBox1");
    m_filterBox->setGeometry(kFilterBoxRect);
    for (const FileFilter& filter : kFileFilters)
        m_filterBox->addItem(filter.description, filter.mask);
    m_filterBox->setCurrentIndex(0);

    m_folderTree = new QTreeView(listPanel);
    m_folderTree->setObjectName("DirectoryListBox1");
    m_folderTree->setHeaderHidden(true);
    // Deep folders must still fit in 200 pixels.
    m_folderTree->setIndentation(10);

    m_fileList = new FileListView(listPanel, [this] { emit filePicked(); });
    m_fileList->setObjectName("FileListBox1");
    // One line per file: the list lays out thousands of names without measuring each.
    m_fileList->setUniformItemSizes(true);
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_fileList, &QListView::clicked, this, [this] { emit filePicked(); });
}

void FileBrowser::start() {
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady()) m_driveBox->addItem(volume.rootPath());
    }
    showFolder(m_startFolder);
}

void FileBrowser::placeLists(int height) {
    m_folderTree->setGeometry(1, 1, kListWidth, height);
    m_fileList->setGeometry(1 + kListWidth, 1, kListWidth, height);
}

void FileBrowser::attachFileModels() {
    if (m_folderModel != nullptr) return;
    m_folderModel = new QFileSystemModel(this);
    m_folderModel->setIconProvider(fileIconProvider());
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    connect(m_folderModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
        if (m_folderToReveal.isEmpty() || !m_folderToReveal.startsWith(loaded)) return;
        revealFolder();
        if (loaded == m_folderToReveal) m_folderToReveal.clear();
    });
    m_folderModel->setRootPath(QDir::rootPath());
    m_folderTree->setModel(new NameOrderModel(m_folderModel, this));
    connect(m_folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) return;
                const QString folder = m_folderModel->filePath(modelIndex(m_folderTree, current));
                // The user went elsewhere: a folder still being revealed no longer matters.
                if (folder != m_folderToReveal) m_folderToReveal.clear();
                showFiles(folder);
            });

    m_fileModel = new QFileSystemModel(this);
    m_fileModel->setIconProvider(fileIconProvider());
    m_fileModel->setFilter(QDir::Files | QDir::NoDotAndDotDot);
    // The filter's mask is matched where the names are sorted, not by the file model,
    // whose name filters are regular expressions compiled as it starts listing.
    auto* fileOrder = new NameOrderModel(m_fileModel, this);
    const auto applyFilter = [this, fileOrder](int index) {
        if (index >= 0) fileOrder->setNameMask(m_filterBox->itemData(index).toString());
    };
    applyFilter(m_filterBox->currentIndex());
    connect(m_filterBox, &QComboBox::currentIndexChanged, this, applyFilter);
    m_fileList->setModel(fileOrder);
    // Queued: a removed row is gone from the model by the time the window follows.
    const auto changed = [this] { emit currentFileChanged(); };
    connect(m_fileList->selectionModel(), &QItemSelectionModel::currentChanged, this, changed,
            Qt::QueuedConnection);
    connect(m_fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this, changed,
            Qt::QueuedConnection);
    // A sorting model may move the current row without either signal.
    connect(fileOrder, &QAbstractItemModel::layoutChanged, this, changed, Qt::QueuedConnection);
    connect(fileOrder, &QAbstractItemModel::modelReset, this, changed, Qt::QueuedConnection);
    connect(fileOrder, &QAbstractItemModel::rowsRemoved, this, changed, Qt::QueuedConnection);
    connect(fileOrder, &QAbstractItemModel::rowsInserted, this, [this] { showPendingRoot(); });
    connect(fileOrder, &QAbstractItemModel::layoutChanged, this, [this] { showPendingRoot(); });
    connect(m_fileModel, &QFileSystemModel::directoryLoaded, this, [this] {
        showPendingRoot();
        selectPendingFile();
    });
}

void FileBrowser::showFolder(const QString& folder) {
    attachFileModels();
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QModelIndex inModel = m_folderModel->index(path);
    if (!inModel.isValid()) return;
    // The folders above are read in the background, and the sorted view learns of
    // their rows only then: the folder is shown again as each of them arrives.
    m_folderToReveal = path;
    revealFolder();
    showFiles(m_folderModel->filePath(inModel));
}

void FileBrowser::revealFolder() {
    if (m_folderToReveal.isEmpty()) return;
    const QModelIndex index = viewIndex(m_folderTree, m_folderModel->index(m_folderToReveal));
    if (!index.isValid()) return;
    // Its path down from the root and its subfolders are in view, as in a folder list.
    for (QModelIndex up = index; up.isValid(); up = up.parent()) m_folderTree->expand(up);
    // Reaches showFiles through the current-changed connection.
    m_folderTree->setCurrentIndex(index);
    m_folderTree->scrollTo(index);
}

void FileBrowser::showFiles(const QString& folder) {
    if (folder == m_fileModel->rootPath() && m_fileList->rootIndex().isValid()) return;
    m_fileModel->setRootPath(folder);
    m_fileList->clearSelection();
    m_rootToShow = folder;
    showPendingRoot();
    selectDriveOf(folder);
}

void FileBrowser::showPendingRoot() {
    if (m_rootToShow.isEmpty()) return;
    const QModelIndex root = viewIndex(m_fileList, m_fileModel->index(m_rootToShow));
    const int topRows = m_fileList->model()->rowCount();
    if (!root.isValid()) {
        // The sorted view learns of the folder's row a moment after the file model: until
        // then the list shows no file, rather than the model's top level (the root "/").
        m_fileList->setRootIndex({});
        for (int row = 0; row < topRows; ++row) m_fileList->setRowHidden(row, true);
        return;
    }
    for (int row = 0; row < topRows; ++row) m_fileList->setRowHidden(row, false);
    m_fileList->setRootIndex(root);
    m_rootToShow.clear();
}

void FileBrowser::selectDriveOf(const QString& folder) {
    const int index = m_driveBox->findText(QStorageInfo(folder).rootPath());
    if (index >= 0) m_driveBox->setCurrentIndex(index);
}

QString FileBrowser::shownFolder() const {
    return m_fileModel != nullptr ? m_fileModel->rootPath() : m_startFolder;
}

QString FileBrowser::bankPath() const {
    if (m_fileModel == nullptr) return {};
    const QModelIndex current = m_fileList->currentIndex();
    if (!current.isValid() || current.parent() != m_fileList->rootIndex() ||
        !m_fileList->selectionModel()->isSelected(current)) {
        return {};
    }
    return m_fileModel->filePath(modelIndex(m_fileList, current));
}

void FileBrowser::showFile(const QString& path) {
    const QFileInfo file(path);
    // A file the filter hides is shown with every file.
    if (!matchesMask(file.fileName(), m_filterBox->currentData().toString()))
        m_filterBox->setCurrentIndex(0);
    m_pendingFile = file.absoluteFilePath();
    showFolder(file.absolutePath());
    selectPendingFile();
}

void FileBrowser::selectPendingFile() {
    if (m_pendingFile.isEmpty() || m_fileModel == nullptr) return;
    const QModelIndex index = viewIndex(m_fileList, m_fileModel->index(m_pendingFile));
    if (!index.isValid()) return;  // the file list is still being read
    m_pendingFile.clear();
    m_fileList->setCurrentIndex(index);
    m_fileList->scrollTo(index);
    emit fileShown();
}

}  // namespace voxtrail
