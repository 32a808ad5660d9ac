// The window's find field: a small button in the top panel opens a field and a list;
// typing lists the voices whose names match, in the folder shown and its subfolders,
// and picking one tells the window which file and voice it is.
//
// The folder is scanned once on a thread of its own (the archive scan of the command
// line); each keystroke then only searches the names kept in memory.
#pragma once

#include <QFrame>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace voxtrail {

//! The voice names of every file under a folder, in natural path order.
struct VoiceNameIndex {
    struct Voice {
        std::uint32_t file;
        std::int32_t number;
        std::array<char, 10> name;
    };
    QString folder;
    std::vector<QString> files;  // full paths
    std::vector<Voice> voices;
};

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
    bool ready() const { return m_index != nullptr; }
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
    void stopScan();
    void pick();

    QToolButton* m_button = nullptr;
    QLineEdit* m_field = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_state = nullptr;

    QString m_scanning;  // the folder being scanned
    std::unique_ptr<VoiceNameIndex> m_index;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    // What each listed row is: an index into m_index->voices, or -1.
    std::vector<int> m_rows;
};

}  // namespace voxtrail
