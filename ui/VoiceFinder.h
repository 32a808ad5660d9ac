// The window's find field: the find button in the top panel opens a field and a list;
// typing lists the voices whose names match, in the folder shown and its subfolders,
// and picking one tells the window which file and voice it is. The window makes the popup
// the first time its button is pressed.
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
    //! The popup opens below button, in button's window.
    explicit VoiceFinder(QToolButton* button);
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
