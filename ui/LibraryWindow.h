// The library: every DX7 voice of an owner's archive in one list. Typing filters it by
// name; picking a row (by click or Up/Down) sends that voice to the synthesizer's edit
// buffer and draws it; picked voices go into a 32-slot bank that is edited, undone, saved
// and sent from the same window. The keyboard alone does all of it.
//
// The scan runs on the library scan's thread (ops/LibraryScan.h) and the hearing on the
// audition's (ops/Audition.h); this window only wires them and shows what they give.
#pragma once

#include "Audition.h"
#include "LibraryModel.h"
#include "LibraryScan.h"
#include "MidiPort.h"
#include "NearCount.h"
#include "SendWorker.h"
#include "TransmissionSequence.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QTableView;
class QAction;

namespace voxtrail {

class BankSlotsView;
class LibraryTrace;
class VoiceWindow;

struct LibraryOptions {
    //! Folders and files to list; none: the ones listed last time.
    QStringList paths;
    //! The port voices are heard on: a name, or a position in the list; empty: none yet.
    QString port;
    int channel = 1;  //!< 1..16
    //! A bank file to open in the bank pane (a new bank when it does not exist).
    QString bankFile;
    //! Whether the paths are kept in the user's settings as the ones to open next time.
    bool rememberPaths = true;
    //! A scan of `paths` already under way (started before the window, so that it reads
    //! while the window starts), with the inbox its batches go to; null: the window starts
    //! its own.
    std::shared_ptr<LibraryScan> startedScan;
    std::shared_ptr<LibraryInbox> startedInbox;
};

//! Starts the scan of the paths options names (the ones listed last time when none) before
//! the window exists: the files are read while the toolkit starts, and the window takes the
//! batches once it is there. Before the QApplication is made is the time.
void startLibraryScanEarly(LibraryOptions& options);

//! The settings key of the paths the library listed last.
inline constexpr const char* kLibraryPathsKey = "library/paths";

class LibraryWindow : public QMainWindow {
    Q_OBJECT

public:
    //! auditionClock paces the hearing (null: the steady clock).
    LibraryWindow(OutputService& service, LibraryOptions options, QWidget* parent = nullptr,
                  std::unique_ptr<SendClock> auditionClock = {});
    ~LibraryWindow() override;

    //! Lists the voices under paths in place of what is listed.
    void openPaths(const QStringList& paths);
    //! Opens a bank file in the bank pane (a new bank of that name when it does not exist);
    //! false, with the reason on the status line, when it holds no bank.
    bool openBank(const QString& path);
    bool scanFinished() const { return m_scanFinished; }
    //! Closes without asking about a bank with changes not saved (a signal to end): says on
    //! standard error that they are lost.
    void closeWithoutAsking();

    //! Asks the user (question true: yes or no) or tells them; a message box by default.
    std::function<bool(const QString& text, const QString& details, bool question)> askUser;
    //! Asks for a file to save the bank as (empty: given up); a file dialog by default.
    std::function<QString(const QString& suggested)> askSavePath;

    // For the tests and the trace.
    QLineEdit* searchField() const { return m_search; }
    QTableView* list() const { return m_list; }
    QListView* bankView() const;
    LibraryModel* model() const { return m_model; }
    BankModel* bankModel() const { return m_bankModel; }
    VoiceWindow* picture() const { return m_picture; }
    QComboBox* portBox() const { return m_portBox; }
    QCheckBox* sendOnSelect() const { return m_sendOnSelect; }
    QCheckBox* playNote() const { return m_playNote; }
    QString statusText() const;
    const QString& bankPath() const { return m_bankPath; }
    //! Saves the bank to its file (Save As when it has none); true once written.
    bool saveBank();
    bool saveBankAs();
    //! Lists the voices nearest the current row's.
    void showSimilar();
    //! The copies column counts near copies (at most kNearChanges parameters apart), or
    //! exact copies again.
    void countNearCopies(bool on);
    static constexpr int kNearChanges = 3;

signals:
    //! Every file under the paths has been read.
    void scanDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildActions();
    void startScan(const QStringList& paths);
    void arrived(LibraryBatch&& batch, const LibraryProgress& progress);
    void showProgress();
    void refilter();
    //! The current row changed: draws its voice and, when asked, sends it.
    void rowPicked();
    void addSelectionToBank();
    void dropRows(int slot, const std::vector<std::uint32_t>& rows);
    void bankChanged(int currentSlot);
    void moveSlot(int by);
    void clearSlot();
    void renameSlot();
    void undo();
    void redo();
    void sendBank();
    void finishBankSend(const SendOutcome& outcome);
    bool writeBank(const QString& path);
    void updateTitle();
    void refreshPorts();
    void pickPort(int position);
    void choosePort(const QString& wanted);
    void focusPane(int step);
    void setStatus(const QString& text, bool failure = false);
    int currentSlot() const;

    OutputService& m_service;
    LibraryOptions m_options;
    MidiPort m_port;
    LibraryScan m_scan;
    std::shared_ptr<LibraryScan> m_startedScan;  // a scan started before the window, if any
    std::shared_ptr<LibraryInbox> m_startedInbox;
    NearCount m_nearCount;
    QAction* m_countNear = nullptr;
    std::unique_ptr<Audition> m_audition;
    VoiceSender m_sender;
    std::unique_ptr<SendWorker> m_bankSend;
    bool m_sendingBank = false;

    LibraryModel* m_model = nullptr;
    BankModel* m_bankModel = nullptr;
    QLineEdit* m_search = nullptr;
    QCheckBox* m_onePerSound = nullptr;
    QTableView* m_list = nullptr;
    BankSlotsView* m_bankView = nullptr;
    QLabel* m_bankTitle = nullptr;
    VoiceWindow* m_picture = nullptr;
    QComboBox* m_portBox = nullptr;
    QComboBox* m_channel = nullptr;
    QCheckBox* m_sendOnSelect = nullptr;
    QCheckBox* m_playNote = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_progressLine = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;

    QString m_bankPath;
    LibraryProgress m_progress;
    bool m_scanFinished = false;
    int m_scanNumber = 0;  // the scan whose batches are taken
    bool m_portEverOpened = false;
    bool m_closeWithoutAsking = false;
    std::unique_ptr<LibraryTrace> m_trace;
};

}  // namespace voxtrail
