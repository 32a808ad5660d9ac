// The main window's voice window: the control that opens it, and the voice it shows,
// which follows the patch box; the controls that open the receive window, the library and
// the find popup. These windows are made when first asked for (OnDemandWindows.h).
#include "Unit1.h"

#include "OnDemandWindows.h"
#include "VoiceSource.h"

#include "BankMarks.h"
#include "FileBrowser.h"
#include "FrontWords.h"
#include "StatusLabel.h"
#include "VoiceWindow.h"

#include <QSettings>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

namespace voxtrail {
namespace {

// Below the patch box, in the free space above the report check box.
constexpr QRect kShowVoiceRect{424, 144, 70, 21};
constexpr QRect kReceiveRect{499, 144, 70, 21};
// In the top panel, in the gap between the drive and filter boxes.
constexpr QRect kFindRect{230, 8, 23, 21};

// A magnifier, drawn here for systems whose icon theme has none.
QIcon drawnMagnifier(const QColor& ink) {
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double unit = size / 16.0;
        painter.setPen(QPen(ink, 1.6 * unit, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(QRectF(2 * unit, 2 * unit, 8 * unit, 8 * unit));
        painter.setPen(QPen(ink, 2.4 * unit, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(9.5 * unit, 9.5 * unit), QPointF(14 * unit, 14 * unit));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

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

void TForm1::buildFindButton() {
    m_findButton = new QToolButton(Panel1);
    m_findButton->setObjectName("FindButton");
    m_findButton->setGeometry(kFindRect);
    m_findButton->setText("Find");
    m_findButton->setIcon(QIcon::fromTheme(
        "edit-find", drawnMagnifier(m_findButton->palette().color(QPalette::ButtonText))));
    m_findButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_findButton->setToolTip("Find a voice by its name in this folder and its subfolders (Ctrl+F)");
    m_findButton->setShortcut(QKeySequence::Find);
    // Reached with Ctrl+F: the designed tab order stays as it is.
    m_findButton->setFocusPolicy(Qt::NoFocus);
    connect(m_findButton, &QToolButton::clicked, this, &TForm1::openFinder);
}

void TForm1::openFinder() {
    if (m_finder == nullptr) {
        OnDemandWindows* windows = onDemand();
        if (windows == nullptr) return;
        m_finder = windows->makeFinder(
            m_findButton, [this](const QString& path, int number) { showFoundVoice(path, number); });
    }
    m_onDemand->openFinder(*m_finder, shownFolder());
}

OnDemandWindows* TForm1::onDemand() {
    if (m_onDemand == nullptr) {
        QString error;
        m_onDemand = onDemandWindows(error);
        if (m_onDemand == nullptr)
            setStatus("Cannot open the window: part of Voxtrail is missing.", kFailureColour, error);
    }
    return m_onDemand;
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
        OnDemandWindows* windows = onDemand();
        if (windows == nullptr) return;
        // The paths listed last time; the first time, the folder this window shows.
        LibraryOptions options;
        if (QSettings().value(kLibraryPathsKey).toStringList().isEmpty()) options.paths << shownFolder();
        m_libraryWindow = windows->makeLibraryWindow(m_output, std::move(options), this);
    }
    m_libraryWindow->show();
    m_libraryWindow->raise();
    m_libraryWindow->activateWindow();
}

void TForm1::showReceiveWindow() {
    if (m_receiveWindow == nullptr) {
        OnDemandWindows* windows = onDemand();
        if (windows == nullptr) return;
        m_receiveWindow = windows->makeReceiveWindow(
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
        OnDemandWindows* windows = onDemand();
        if (windows == nullptr) return;
        m_voiceWindow = windows->makeVoiceWindow(this);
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
        m_onDemand->showNoVoice(*m_voiceWindow,
                                bank.isEmpty() ? "No file selected: pick a bank in the file list."
                                               : "No patch selected: pick one in the patch box.");
        return;
    }
    // The voices as the patch box lists them: every DX7 voice the file holds.
    const VoiceSource source = openVoiceSource(QFile::encodeName(bank).toStdString());
    if (!source || position >= source.count()) {
        m_onDemand->showNoVoice(
            *m_voiceWindow,
            QString::fromUtf8(kCannotOpenInput.data(),
                              static_cast<qsizetype>(kCannotOpenInput.size())) +
            "\n" + bank + ": " + QString::fromStdString(readFailureText(source.file)));
        return;
    }
    m_onDemand->showVoice(*m_voiceWindow, source.reading.voices[static_cast<std::size_t>(position)],
                          position + 1, QFileInfo(bank).fileName());
}

}  // namespace voxtrail
