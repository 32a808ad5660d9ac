// The window's browsing for a bank: the drive and filter boxes in the top panel, the folder
// tree and the file list in the left one, and the two file-system models behind them. The
// window keeps what a picked file means (the patch box, the send); it hears of picks here.
#pragma once

#include <QObject>
#include <QString>

class QComboBox;
class QFileSystemModel;
class QListView;
class QTreeView;
class QWidget;

namespace voxtrail {

class FileBrowser : public QObject {
    Q_OBJECT

public:
    //! Makes DriveComboBox1 and FilterComboBox1 in topPanel, DirectoryListBox1 and
    //! FileListBox1 in listPanel, in that order; both lists stay empty until a folder is
    //! shown. Until then the shown folder is startFolder.
    FileBrowser(QWidget* topPanel, QWidget* listPanel, const QString& startFolder, QObject* parent);

    QComboBox* driveBox() const { return m_driveBox; }
    QComboBox* filterBox() const { return m_filterBox; }
    QTreeView* folderTree() const { return m_folderTree; }
    QListView* fileList() const { return m_fileList; }

    //! Lists the mounted drives and shows the start folder.
    void start();
    //! Shows folder in the folder tree and its files in the file list, as a pick there does.
    void showFolder(const QString& folder);
    //! The folder whose files the file list shows.
    QString shownFolder() const;
    //! The full path of the file selected in the file list, or empty when none is.
    QString bankPath() const;
    //! True once the file-system models are made (the first folder was shown).
    bool isListing() const { return m_fileModel != nullptr; }
    //! Shows path's folder and makes path the current, selected file as soon as the file
    //! list has it (fileShown then); a filter that hides it gives way to every file.
    void showFile(const QString& path);
    //! The two lists side by side, height tall, within the left panel's bevel.
    void placeLists(int height);

signals:
    //! The user picked a file in the file list, with a click or the keys.
    void filePicked();
    //! The file list's current or selected file may have changed by itself; queued, so a
    //! removed row is gone from the model by the time this arrives.
    void currentFileChanged();
    //! The file asked for by showFile is now the current, selected file.
    void fileShown();

private:
    //! The file-system models behind the folder and file lists, made once, when the
    //! first folder is shown; later calls do nothing.
    void attachFileModels();
    void showFiles(const QString& folder);
    void revealFolder();
    void selectDriveOf(const QString& folder);
    void selectPendingFile();
    void showPendingRoot();

    QComboBox* m_driveBox = nullptr;
    QComboBox* m_filterBox = nullptr;
    QTreeView* m_folderTree = nullptr;
    QListView* m_fileList = nullptr;
    QFileSystemModel* m_folderModel = nullptr;
    QFileSystemModel* m_fileModel = nullptr;
    QString m_startFolder;
    QString m_rootToShow;  // the folder the file list shows as soon as the sorted view has its row
    QString m_folderToReveal;  // shown in the folder tree as soon as its rows are there
    QString m_pendingFile;     // made current in the file list as soon as it is listed
};

}  // namespace voxtrail
