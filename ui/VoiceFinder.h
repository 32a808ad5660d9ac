// The window's find field: a small button in the top panel opens a field and a list;
// typing lists the voices whose names match, in the folder shown and its subfolders,
// and picking one tells the window which file and voice it is.
//
// The folder is scanned once by the library's scan worker (the archive scan of the
// command line, on a thread of its own); each keystroke then only searches the names kept
// in memory.
#pragma once

#include "LibraryIndex.h"
#include "LibraryScan.h"

#include <QFrame>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace voxtrail {

class VoiceFinder : public QFrame {
    Q_OBJECT

public:
    //! The button goes into panel at place; the popup opens below it.
    VoiceFinder(QWidget* panel, const QRect& place);
    ~VoiceFinder() override;

    //! Opens the field for the folder (scanned again when it is another folder).
    void open(const QString& folder);
    //! Searches the index for text, as typing does; true when the index was ready.
    bool search(const QString& text);
    //! Whether the folder's scan is done.
    bool ready() const { return m_ready; }
    //! The most matches listed; a last line tells how many more there are.
    static constexpr int kMostListed = 500;

    QToolButton* button() const { return m_button; }
    QLineEdit* field() const { return m_field; }
    QListWidget* matches() const { return m_list; }

signals:
    //! The button was pressed: the window opens the field for the folder it shows.
    void openRequested();
    //! A match was picked: its file and its voice number in that file.
    void picked(const QString& path, int number);
    //! The folder's scan finished.
    void indexReady();

private:
    void startScan(const QString& folder);
    void pick();

    QToolButton* m_button = nullptr;
    QLineEdit* m_field = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_state = nullptr;

    QString m_folder;  // the folder scanned, or being scanned
    LibraryScan m_scan;
    LibraryIndex m_index;
    bool m_ready = false;
    // What each listed row is: an index row.
    std::vector<std::uint32_t> m_rows;
};

}  // namespace voxtrail
