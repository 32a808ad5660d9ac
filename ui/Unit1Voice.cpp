// The main window's voice window: the control that opens it, and the voice it shows,
// which follows the patch box.
#include "Unit1.h"

#include "LibraryWindow.h"
#include "VoiceSource.h"

#include "BankMarks.h"
#include "FileBrowser.h"
#include "FrontWords.h"
#include "ReceiveWindow.h"
#include "StatusLabel.h"
#include "VoiceWindow.h"

#include <QSettings>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace voxtrail {
namespace {

// Below the patch box, in the free space above the report check box.
constexpr QRect kShowVoiceRect{424, 144, 70, 21};
constexpr QRect kReceiveRect{499, 144, 70, 21};

}  // namespace

void TForm1::buildVoiceControls() {
    m_showVoice = new QPushButton("Voice...", this);
    m_showVoice->setObjectName("ShowVoice");
    m_showVoice->setGeometry(kShowVoiceRect);
    m_showVoice->setToolTip("Show the chosen voice: its algorithm, envelopes and scaling");
    connect(m_showVoice, &QPushButton::clicked, this, &TForm1::showVoiceWindow);

    m_receive = new QPushButton("Receive...", this);
    m_receive->setObjectName("Receive");
    m_receive->setGeometry(kReceiveRect);
    m_receive->setToolTip(
        "Back up the synthesizer: wait for its voice or bank dump and write it to a file");
    connect(m_receive, &QPushButton::clicked, this, &TForm1::showReceiveWindow);

    m_bankMarks = new BankMarkDelegate(this);
    m_browser->fileList()->setItemDelegate(m_bankMarks);
}

void TForm1::showBankCheck(const QString& path) {
    const BankVerdict verdict = m_bankMarks->verdict(path);
    if (!verdict.checked || verdict.sound || verdict.findings.isEmpty()) return;
    // The first finding on the label; all of them on hover.
    setStatus(verdict.findings.first(), kFailureColour);
    Label1->setToolTip(verdict.findings.join('\n'));
}

void TForm1::showLibraryWindow() {
    if (m_libraryWindow == nullptr) {
        // The paths listed last time; the first time, the folder this window shows.
        LibraryOptions options;
        if (QSettings().value(kLibraryPathsKey).toStringList().isEmpty()) options.paths << shownFolder();
        m_libraryWindow = new LibraryWindow(m_output, std::move(options), this);
    }
    m_libraryWindow->show();
    m_libraryWindow->raise();
    m_libraryWindow->activateWindow();
}

void TForm1::showReceiveWindow() {
    if (m_receiveWindow == nullptr) {
        m_receiveWindow = new ReceiveWindow(
            inputService ? inputService() : nullptr, shownFolder(),
            [this](const QString& text, const QString& details, bool question) {
                return askUser && askUser(text, details, question);
            },
            [this](const QString& text, bool ok, const QString& details) {
                setStatus(text, ok ? kReadyColour : kFailureColour, details);
            },
            this);
    }
    m_receiveWindow->show();
    m_receiveWindow->raise();
    m_receiveWindow->activateWindow();
}

void TForm1::showVoiceWindow() {
    if (m_voiceWindow == nullptr) {
        m_voiceWindow = new VoiceWindow(this);
        updateVoiceWindow();
    }
    m_voiceWindow->show();
    m_voiceWindow->raise();
    m_voiceWindow->activateWindow();
}

void TForm1::updateVoiceWindow() {
    if (m_voiceWindow == nullptr) return;
    const int position = Patch_Num->currentIndex();
    const QString bank = bankPath();
    if (bank.isEmpty() || position < 0) {
        m_voiceWindow->showNoVoice(bank.isEmpty()
                                       ? "No file selected: pick a bank in the file list."
                                       : "No patch selected: pick one in the patch box.");
        return;
    }
    // The voices as the patch box lists them: every DX7 voice the file holds.
    const VoiceSource source = openVoiceSource(QFile::encodeName(bank).toStdString());
    if (!source || position >= source.count()) {
        m_voiceWindow->showNoVoice(
            QString::fromUtf8(kCannotOpenInput.data(),
                              static_cast<qsizetype>(kCannotOpenInput.size())) +
            "\n" + bank + ": " + QString::fromStdString(source.file.error));
        return;
    }
    m_voiceWindow->showVoice(source.reading.voices[static_cast<std::size_t>(position)],
                             position + 1, QFileInfo(bank).fileName());
}

}  // namespace voxtrail
