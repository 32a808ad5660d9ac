// The main window: browsing for a bank, the port and patch lists, the report choice,
// and the send that brings the bank, MIDI and report parts together.
#pragma once

#include "MidiPort.h"
#include "SendClock.h"
#include "SendRequest.h"
#include "SendWorker.h"
#include "TransmissionSequence.h"

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace voxtrail {

class ReportFile;
class StatusLabel;
class VoiceFinder;
class VoiceReport;
class VoiceWindow;
class BankMarkDelegate;
class FileBrowser;
class InputService;
class ReceiveWindow;
class LibraryWindow;
class OnDemandWindows;

//! Makes the clock that paces a send through an open port.
using SendClockFactory = SendWorker::ClockFactory;

//! Label1's looks.
inline const QColor kReadyColour{0, 128, 0};
inline const QColor kFailureColour{255, 0, 0};
//! A file that holds no DX7 voices but another synthesizer's data.
inline const QColor kWarningColour{255, 200, 0};

inline constexpr const char* kNoPatchSelected = "No patch selected: pick one first.";
inline constexpr const char* kNothingReached =
    "Nothing reached the synthesizer: no MIDI port is open.";

class TForm1 : public QWidget {
    Q_OBJECT

public:
    //! Once the window is first on the screen, runs Startup (the port list comes from
    //! service, the patch list holds "1" to "32") and shows the working folder.
    TForm1(OutputService& service, SendClockFactory sendClock, QWidget* parent = nullptr);
    ~TForm1() override;

    //! Shows folder in the folder list and its files in the file list, as a pick there does.
    void showFolder(const QString& folder);
    //! The folder whose files the file list shows.
    QString shownFolder() const;
    //! The full path of the file selected in the file list, or empty when none is.
    QString bankPath() const;
    //! True from the press of "Send Midi Sysex" until the send's outcome is shown.
    bool isSending() const { return m_sending; }
    //! How long after a send's end a click on the button is taken as a late Stop and
    //! ignored (half a second; tests that send again at once set 0).
    void setLateClickGuard(qint64 milliseconds) { m_lateClickGuardMs = milliseconds; }
    //! True once the ports, the drives and the starting folder have been asked for.
    bool hasStarted() const { return m_started; }

    //! Asks the user (question true: yes or no) or tells them (false); details may be
    //! empty. A message box by default; tests answer it themselves.
    std::function<bool(const QString& text, const QString& details, bool question)> askUser;

    // What the user has set; the send reads them.
    int deviceCount = 0;
    int patchNumber = 0;    // 1..N (the patch list's count) once a patch was picked or sent
    int reportEnabled = 0;  // 1 while the check box is ticked

public slots:
    void Startup();
    void Port_Sel(int position);
    void File_sel();
    void Patch_sel(int position);
    void SetPrnt(bool checked);
    void SendMIDI();
    void Shutdown();
    //! Reads the ports afresh, as opening the port box does.
    void refreshPorts();
    //! Opens (or raises) the window with the picture of the chosen voice.
    void showVoiceWindow();
    //! Opens (or raises) the window that receives a dump from the synthesizer.
    void showReceiveWindow();
    //! Opens (or raises) the library window.
    void showLibraryWindow();

public:
    //! The voice window once opened, else null.
    VoiceWindow* voiceWindow() const { return m_voiceWindow; }
    ReceiveWindow* receiveWindow() const { return m_receiveWindow; }
    //! The MIDI input that Receive listens on, asked when the receive window opens.
    std::function<InputService*()> inputService;
    //! Shows a file in the file list and voice number (1..N) in the patch box, as a
    //! pick in the find field does.
    void showFoundVoice(const QString& path, int number);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    //! The MIDI system, the drives and the folders, asked once the window is on the
    //! screen: it shows at once, even when a MIDI server is slow to answer, and the
    //! lists fill as they are read.
    void finishStart();
    void setStatus(const QString& text, const QColor& colour, const QString& detail = {});
    void clearStatus();
    void reportCannotWrite(const QString& target, const QString& reason);
    std::filesystem::path reportPath() const;
    void startSend();
    //! Label1 (and for a whole bank a message box) says why a send was refused.
    void showRefusal(const PreparedSend& send);
    //! Asks before a whole bank goes out; false (and "Not sent.") without a yes.
    bool confirmBankSend(const PreparedSend& send);
    QString findingsText(const PreparedSend& send) const;
    void stopSend();
    void finishSend(const SendOutcome& outcome);
    //! Waits for the send's thread and gives the controls back.
    void endSend();
    void showOutcome(const SendOutcome& outcome);
    void setSendingControls(bool sending);
    void fillPortBox(const std::vector<std::string>& names);
    // The voice window and the check marks (Unit1Voice.cpp).
    void buildVoiceControls();
    void buildFindButton();
    //! Opens the find popup, made the first time, for the folder shown.
    void openFinder();
    //! The maker of the windows made on demand, loaded the first time; null (and Label1
    //! says why) when it cannot be loaded.
    OnDemandWindows* onDemand();
    void updateVoiceWindow();
    //! Label1 says why a picked file is not a sound bank (the first finding; the rest on hover).
    void showBankCheck(const QString& path);
    //! When the file list's current file changes by itself (the listed one deleted or
    //! renamed), the patch box follows it.
    void followFileList();
    //! The bank whose names the patch box shows, if it is still that file; else says why
    //! on Label1 and returns nothing.
    struct ListedBank;
    std::optional<ListedBank> listedBankForSend();
    //! After a failed send: the port is opened again by its name from a fresh listing.
    void reopenPort();

    OutputService& m_output;
    MidiPort m_port;
    //! Keeps the labels from send to send, as the report expects; the worker's while
    //! a send runs.
    VoiceSender m_sender;
    // The send that runs, on the worker's thread so the window stays live. Declared after
    // the port and the labels, so that it ends before they go.
    std::unique_ptr<SendWorker> m_worker;
    bool m_sending = false;
    //! Since the last send ended: the button ignores a click for a moment after it.
    QElapsedTimer m_sendEnded;
    qint64 m_lateClickGuardMs = 500;

    QFrame* Panel1 = nullptr;
    QFrame* m_leftPanel = nullptr;
    //! DriveComboBox1, FilterComboBox1, DirectoryListBox1 and FileListBox1.
    FileBrowser* m_browser = nullptr;
    QLabel* MIDI_Port = nullptr;
    QComboBox* Select_MIDI_Port = nullptr;
    QLabel* Patch_Number = nullptr;
    QComboBox* Patch_Num = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* Outfile = nullptr;
    QPushButton* Button1 = nullptr;
    StatusLabel* Label1 = nullptr;
    QProgressBar* m_sendProgress = nullptr;
    QComboBox* m_sendAs = nullptr;
    bool m_started = false;
    bool m_fileWarning = false;  // Label1 says what the file shown is (no DX7 voices)
    QComboBox* m_channel = nullptr;
    QPushButton* m_showVoice = nullptr;
    VoiceWindow* m_voiceWindow = nullptr;
    BankMarkDelegate* m_bankMarks = nullptr;
    QPushButton* m_receive = nullptr;
    ReceiveWindow* m_receiveWindow = nullptr;
    LibraryWindow* m_libraryWindow = nullptr;
    OnDemandWindows* m_onDemand = nullptr;

    // The bank whose names the patch box lists, as it was when they were read: a send
    // goes from it, and only while it is still that file.
    struct ListedBank {
        std::string path;
        FileStamp identity;  // of what the names were read from
    };
    std::optional<ListedBank> m_listed;
    bool m_reopenPort = false;
    bool m_sentBank = false;  // the send under way, or the last, was a whole bank
    // The find button, its popup (made on first use), and the number of the voice it
    // picked, shown once the browser has made its file the current one.
    QToolButton* m_findButton = nullptr;
    VoiceFinder* m_finder = nullptr;
    int m_foundNumber = 0;
    void selectFoundVoice();
};

}  // namespace voxtrail
