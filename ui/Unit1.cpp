// The main window TForm1; see Unit1.h.
#include "Unit1.h"

#include "RefreshingComboBox.h"

#include "BankCheck.h"
#include "DumpFormat.h"
#include "FileBrowser.h"
#include "FrontWords.h"
#include "MidiWords.h"
#include "OnDemandWindows.h"
#include "ReportFile.h"
#include "StatusLabel.h"
#include "VoiceDump.h"
#include "VoiceReport.h"
#include "VoiceSource.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRect>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

#include <algorithm>
#include <cstring>

namespace voxtrail {
namespace {

// The design: client size, and each control's place within its parent.
constexpr int kClientWidth = 599;
constexpr int kClientHeight = 323;
constexpr int kTopPanelHeight = 40;
constexpr int kLeftPanelWidth = 409;
constexpr QRect kLabel1Rect{464, 280, 57, 13};
// Where Label1 goes when its text is longer than the design allows: the width
// of the right-hand column, wrapped.
constexpr int kWideLabelLeft = 413;
constexpr int kWideLabelWidth = kClientWidth - kWideLabelLeft - 4;
// How long a shown window waits for its first paint before it reads the ports anyway.
constexpr int kStartWithoutPaint = 1000;  // ms

constexpr int kPatchCount = kVoicesPerBank;

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The style of the two boxes in the top panel's free end: a narrower drop-down arrow, so
// that "Changes" and "16" are whole in the little room there is.
class CompactComboStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_ComboBox) return rect;
        const int saved = savedWidth(option, widget);
        if (part == SC_ComboBoxArrow) rect.setLeft(rect.left() + saved);
        if (part == SC_ComboBoxEditField) rect.setRight(rect.right() + saved);
        return rect;
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize needed = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_ComboBox)
            if (const auto* box = qstyleoption_cast<const QStyleOptionComplex*>(option))
                needed.rwidth() -= savedWidth(box, widget);
        return needed;
    }

private:
    static constexpr int kArrowWidth = 11;
    int savedWidth(const QStyleOptionComplex* option, const QWidget* widget) const {
        const int arrow =
            QProxyStyle::subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget).width();
        return std::max(0, arrow - kArrowWidth);
    }
};

// The version, in an About box that F1 or the window's context menu opens; the designed
// controls stay as they are.
void addAboutBox(QWidget& form) {
    auto* about = new QAction(QStringLiteral("About Voxtrail"), &form);
    about->setObjectName("aboutAction");
    about->setShortcut(QKeySequence::HelpContents);
    QObject::connect(about, &QAction::triggered, &form, [&form] {
        auto* box =
            new QMessageBox(QMessageBox::Information, QStringLiteral("About Voxtrail"),
                            QStringLiteral("Voxtrail " VOXTRAIL_VERSION), QMessageBox::Ok, &form);
        box->setObjectName("aboutBox");
        box->setInformativeText(
            QStringLiteral("Sends voices of Yamaha DX7 banks to the synthesizer.\n"
                           "voxtrail --help lists what it does from the command line."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    form.addAction(about);
    form.setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace

TForm1::TForm1(OutputService& service, SendClockFactory sendClock, QWidget* parent)
    : QWidget(parent),
      m_output(service),
      m_port(service),
      m_worker(std::make_unique<SendWorker>(std::move(sendClock))) {
    setObjectName("Form1");
    setWindowTitle("Voxtrail");
    move(283, 275);
    resize(kClientWidth, kClientHeight);
    // Never smaller than designed: the button and the label stay in view.
    setMinimumSize(kClientWidth, kClientHeight);
    buildControls();
    addAboutBox(*this);
    // The library: Ctrl+L, or the window's context menu, beside About.
    auto* library = new QAction(QStringLiteral("Library..."), this);
    library->setObjectName("libraryAction");
    library->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    library->setToolTip(QStringLiteral("Every voice of the archive in one list (Ctrl+L)"));
    connect(library, &QAction::triggered, this, &TForm1::showLibraryWindow);
    addAction(library);
    askUser = [this](const QString& text, const QString& details, bool question) {
        QMessageBox box(question ? QMessageBox::Question : QMessageBox::Warning, windowTitle(),
                        text, question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        this);
        if (question) box.setDefaultButton(QMessageBox::No);
        if (!details.isEmpty()) box.setDetailedText(details);
        return box.exec() == QMessageBox::Yes;
    };
}

TForm1::~TForm1() {
    // The worker stops a send under way and waits for it before the port it uses goes.
    m_worker.reset();
}

void TForm1::buildControls() {
    auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(name);
        return widget;
    };
    auto raisedPanel = [](QFrame* frame) {
        frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
        frame->setLineWidth(1);
        return frame;
    };

    Panel1 = raisedPanel(new QFrame(this));
    named(Panel1, "Panel1");
    m_leftPanel = raisedPanel(new QFrame(this));

    m_browser = new FileBrowser(Panel1, m_leftPanel, QDir::currentPath(), this);
    connect(m_browser, &FileBrowser::filePicked, this, &TForm1::File_sel);
    connect(m_browser, &FileBrowser::currentFileChanged, this, &TForm1::followFileList);
    connect(m_browser, &FileBrowser::fileShown, this, &TForm1::selectFoundVoice);

    MIDI_Port = new QLabel("MIDI_Port", this);
    named(MIDI_Port, "MIDI_Port")->setGeometry(456, 48, 60, 13);

    // An editable drop-down list whose edit field shows text until an entry is picked.
    auto editableList = [&named](QComboBox* box, const char* name, QRect place, const char* text) {
        named(box, name)->setGeometry(place);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setEditText(text);
        return box;
    };
    Select_MIDI_Port = editableList(new RefreshingComboBox(this, [this] { refreshPorts(); }),
                                    "Select_MIDI_Port", {424, 64, 145, 21}, "Select_MIDI_Port");

    Patch_Number = new QLabel("Patch_Name", this);
    named(Patch_Number, "Patch_Number")->setGeometry(456, 104, 62, 13);

    Patch_Num = editableList(new QComboBox(this), "Patch_Num", {424, 120, 145, 21}, "Patch_Name");

    CheckBox1 = new QCheckBox("Write_Output_File", this);
    named(CheckBox1, "CheckBox1")->setGeometry(432, 168, 120, 17);

    Outfile = new QLineEdit("Outfile", this);
    named(Outfile, "Outfile")->setGeometry(424, 200, 145, 21);

    Button1 = new QPushButton("Send Midi Sysex", this);
    named(Button1, "Button1")->setGeometry(440, 240, 105, 25);

    // How to send and on which channel, in the free end of the top panel.
    m_sendAs = new QComboBox(Panel1);
    // One style object for both boxes, owned by the window.
    auto* compact = new CompactComboStyle(QApplication::style()->name());
    compact->setParent(this);
    named(m_sendAs, "SendAs")->setGeometry(478, 8, 75, 21);
    m_sendAs->setStyle(compact);
    m_sendAs->setToolTip("Send as");
    for (const SendAsChoice& choice : kSendAsChoices) {
        m_sendAs->addItem(fromView(choice.label));
        m_sendAs->setItemData(m_sendAs->count() - 1, fromView(choice.toolTip), Qt::ToolTipRole);
    }
    m_sendAs->setCurrentIndex(0);
    m_channel = new QComboBox(Panel1);
    named(m_channel, "Channel")->setGeometry(555, 8, 40, 21);
    m_channel->setStyle(compact);
    m_channel->setToolTip("MIDI channel the synthesizer receives on");
    for (int channel = 1; channel <= 16; ++channel) m_channel->addItem(QString::number(channel));
    m_channel->setCurrentIndex(0);

    buildFindButton();

    // Between the button and the status label, shown only while a send runs.
    m_sendProgress = new QProgressBar(this);
    named(m_sendProgress, "SendProgress")->setGeometry(424, 268, 145, 9);
    m_sendProgress->setRange(0, kParameterCount);
    m_sendProgress->setTextVisible(false);
    m_sendProgress->hide();

    Label1 = new StatusLabel(
        kLabel1Rect, kWideLabelLeft, kWideLabelWidth, kClientHeight,
        [this] { return Button1->geometry().bottom() + 3; }, this);
    clearStatus();

    // Picks only: the edit fields show what is picked (or the designed text) and take no
    // typing, so what they show is always what a send uses.
    for (QComboBox* box : {Select_MIDI_Port, Patch_Num}) box->lineEdit()->setReadOnly(true);
    connect(Select_MIDI_Port, &QComboBox::activated, this, &TForm1::Port_Sel);
    connect(Patch_Num, &QComboBox::activated, this, &TForm1::Patch_sel);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::SetPrnt);
    connect(Button1, &QPushButton::clicked, this, &TForm1::SendMIDI);

    // The design's sizes fit its 8-point font; Qt's default font is larger, so texts
    // that would be cut off get the room they need (a label sizes itself to its text).
    for (QWidget* widget : std::initializer_list<QWidget*>{MIDI_Port, Patch_Number, CheckBox1})
        widget->resize(widget->size().expandedTo(widget->sizeHint()));

    setTabOrder(m_browser->driveBox(), m_browser->filterBox());
    setTabOrder(m_browser->filterBox(), m_browser->folderTree());
    setTabOrder(m_browser->folderTree(), m_browser->fileList());
    setTabOrder(m_browser->fileList(), Select_MIDI_Port);
    setTabOrder(Select_MIDI_Port, Patch_Num);
    setTabOrder(Patch_Num, CheckBox1);
    setTabOrder(CheckBox1, Outfile);
    setTabOrder(Outfile, Button1);
    buildVoiceControls();
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Painting comes before the frame is put on the screen; the rest of the start
    // follows once it is there.
    if (!m_started) QTimer::singleShot(0, this, &TForm1::finishStart);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window system that never asks for a paint (the window shown minimised, say)
    // must not leave the window without ports and folders.
    if (!m_started) QTimer::singleShot(kStartWithoutPaint, this, &TForm1::finishStart);
}

void TForm1::finishStart() {
    if (m_started) return;
    m_started = true;
    Startup();
    m_browser->start();
}

void TForm1::showFoundVoice(const QString& path, int number) {
    if (m_sending) return;
    m_foundNumber = number;
    m_browser->showFile(path);
}

void TForm1::selectFoundVoice() {
    File_sel();
    if (m_foundNumber >= 1 && m_foundNumber <= Patch_Num->count()) {
        Patch_Num->setCurrentIndex(m_foundNumber - 1);
        Patch_sel(m_foundNumber - 1);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The top panel keeps the window's width, the left one its height; the two
    // lists inside fill the left panel's height within its bevel.
    Panel1->setGeometry(0, 0, width(), kTopPanelHeight);
    const int leftHeight = std::max(0, height() - kTopPanelHeight);
    m_leftPanel->setGeometry(0, kTopPanelHeight, kLeftPanelWidth, leftHeight);
    const int listHeight = std::max(0, leftHeight - 2);
    m_browser->placeLists(listHeight);
}

void TForm1::Startup() {
    // A send under way uses the port table's open connection: listing afresh would free it.
    if (m_sending) return;
    fillPortBox(m_port.listOutputPorts());

    for (int k = 1; k <= kPatchCount; ++k) Patch_Num->addItem(QString::number(k));
    Patch_Num->setCurrentIndex(-1);
    Patch_Num->setEditText("Patch_Name");
}

void TForm1::fillPortBox(const std::vector<std::string>& names) {
    deviceCount = m_port.deviceCount();
    const QSignalBlocker quiet(Select_MIDI_Port);
    Select_MIDI_Port->clear();
    if (m_port.noDevices()) {
        Select_MIDI_Port->setEditText(fromView(kNoSoundCard));
        // Show the start of the text when it is wider than the box.
        Select_MIDI_Port->lineEdit()->setCursorPosition(0);
        return;
    }
    for (const std::string& name : names) Select_MIDI_Port->addItem(QString::fromStdString(name));
    if (m_port.isOpen()) {
        Select_MIDI_Port->setCurrentIndex(m_port.currentDevice());
    } else {
        // Filling an empty box selects its first entry; no port is picked yet.
        Select_MIDI_Port->setCurrentIndex(-1);
        Select_MIDI_Port->setEditText("Select_MIDI_Port");
    }
}

void TForm1::refreshPorts() {
    if (m_sending) return;
    fillPortBox(m_port.relistOutputPorts());
}

void TForm1::Port_Sel(int position) {
    if (m_sending) return;
    const PortSelection selection = m_port.selectPort(position);
    // A failed open shows up at the next send; the reason is kept for the curious.
    Select_MIDI_Port->setToolTip(selection.outcome == PortSelection::Outcome::OpenFailed
                                     ? QString::fromStdString(portOpenFailureText(
                                           selection.failure, m_port.currentName()))
                                     : QString());
}

void TForm1::File_sel() {
    if (m_sending) return;
    Patch_Num->clear();
    m_listed.reset();
    const QString path = bankPath();
    try {
        const std::string file = localPath(path);
        const VoiceSource source = openVoiceSource(file);
        if (!source) {
            setStatus(fromView(kCannotOpenInput), kFailureColour,
                      path + ": " + QString::fromStdString(readFailureText(source.file)));
        } else {
            // A bank's 32 entries, or every DX7 voice the file holds: past a bank's 32, each
            // with its number, as names lists them.
            const auto& voices = source.reading.voices;
            const bool numbered = voices.size() > static_cast<std::size_t>(kVoicesPerBank);
            const int width = static_cast<int>(std::to_string(voices.size()).size());
            int number = 0;
            for (const PackedVoice& voice : voices) {
                const std::string entry = patchListEntry(voiceName(voice));
                // Name bytes above 127 show as the characters of those codes.
                const QString shown =
                    QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size()));
                ++number;
                Patch_Num->addItem(numbered ? QString("%1 ").arg(number, std::max(2, width)) + shown
                                            : shown);
            }
            m_listed = ListedBank{file, source.file.identity};
            // What the label said was about the send before, or another file.
            clearStatus();
            if (source.reading.otherData) {
                // The file's path after the warning, apart from it.
                setStatus(
                    QString::fromLatin1(source.reading.warning.data(),
                                        static_cast<qsizetype>(source.reading.warning.size())) +
                        ":",
                    kWarningColour, path);
                m_fileWarning = true;
            } else {
                showBankCheck(path);
            }
        }
    } catch (const std::exception& e) {
        setStatus(QString::fromLocal8Bit(e.what()), kFailureColour);
    }
    // Filling the box selected its first entry; the user has not picked one.
    Patch_Num->setCurrentIndex(-1);
    Patch_Num->setEditText("Patch_Name");
    updateVoiceWindow();
}

void TForm1::followFileList() {
    if (m_sending || !m_browser->isListing()) return;
    const std::string now = localPath(bankPath());
    const std::string listed = m_listed ? m_listed->path : std::string();
    if (now == listed) return;
    if (!now.empty()) {
        File_sel();
        return;
    }
    // Nothing is current any more: back to the numbers, as at start.
    m_listed.reset();
    Patch_Num->clear();
    for (int k = 1; k <= kPatchCount; ++k) Patch_Num->addItem(QString::number(k));
    Patch_Num->setCurrentIndex(-1);
    Patch_Num->setEditText("Patch_Name");
    updateVoiceWindow();
}

std::optional<TForm1::ListedBank> TForm1::listedBankForSend() {
    if (!m_listed) {
        const QString bank = bankPath();
        setStatus(fromView(kCannotOpenInput), kFailureColour,
                  bank.isEmpty() ? QString("No file selected") : bank);
        return std::nullopt;
    }
    return m_listed;
}

void TForm1::reopenPort() {
    m_reopenPort = false;
    const std::string name = m_port.currentName();
    if (name.empty()) return;
    // A fresh listing: after a stalled or restarted server the old connection is dead.
    const std::vector<std::string> names = m_port.listOutputPorts();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) (void)m_port.selectPort(static_cast<int>(found - names.begin()));
    fillPortBox(names);
}

void TForm1::Patch_sel(int position) {
    patchNumber = position + 1;
    clearStatus();
    updateVoiceWindow();
}

void TForm1::SetPrnt(bool checked) {
    reportEnabled = checked ? 1 : 0;
}

void TForm1::SendMIDI() {
    // During a send the button reads "Stop".
    if (m_sending) {
        stopSend();
        return;
    }
    // A click meant for Stop that lands just after the send ended starts nothing.
    if (m_sendEnded.isValid() && m_sendEnded.elapsed() < m_lateClickGuardMs) return;
    try {
        startSend();
    } catch (const std::exception& e) {
        setStatus(QString::fromLocal8Bit(e.what()), kFailureColour);
    }
}

void TForm1::startSend() {
    const SendAs as =
        kSendAsChoices[static_cast<std::size_t>(std::max(0, m_sendAs->currentIndex()))].as;
    const int channel = m_channel->currentIndex() + 1;
    const int position = Patch_Num->currentIndex();
    if (as != SendAs::Bank && (position < 0 || position >= Patch_Num->count())) {
        setStatus(kNoPatchSelected, kFailureColour);
        return;
    }

    // The bank first, so that a bank that cannot be read leaves an old report alone.
    const std::optional<ListedBank> listed = listedBankForSend();
    if (!listed) return;
    SendRequest request;
    request.bankPath = listed->path;
    request.listedAs = listed->identity;
    request.as = as;
    request.channel = channel;
    if (as == SendAs::Bank && position >= 0) {
        // From a file of several banks, the bank of the voice picked.
        request.voice = position + 1;
        request.bankOfVoice = true;
    }
    if (as != SendAs::Bank) {
        request.voice = position + 1;
        if (reportEnabled == 1) {
            request.reportPath = reportPath().string();
            // The number held before this send takes it from the selection.
            request.reportNumber = patchNumber;
        }
    }
    PreparedSend send = prepareSend(request);
    if (send.refusal) {
        showRefusal(send);
        return;
    }
    if (as == SendAs::Bank && !confirmBankSend(send)) return;

    if (as != SendAs::Bank) {
        patchNumber = position + 1;
        updateVoiceWindow();
    }
    m_sentBank = as == SendAs::Bank;
    const int messageCount = as == SendAs::Changes ? kParameterCount : 1;
    if (m_reopenPort) reopenPort();
    m_sendProgress->setRange(0, messageCount);
    setSendingControls(true);

    // The send runs on the worker's thread and reports back through the event loop; until
    // finishSend, the controls that could change it are disabled, so no click on them
    // does anything now or later.
    SendWorker::Callbacks callbacks;
    callbacks.onProgress = [this](int sent) {
        QMetaObject::invokeMethod(
            this, [this, sent] { m_sendProgress->setValue(sent); }, Qt::QueuedConnection);
    };
    callbacks.onFinished = [this](const SendOutcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, outcome] { finishSend(outcome); }, Qt::QueuedConnection);
    };
    if (!m_worker->start(std::move(send), m_sender, m_port.connection(), std::move(callbacks)))
        setSendingControls(false);
}

QString TForm1::findingsText(const PreparedSend& send) const {
    QStringList findings;
    for (const FileFinding& f : send.bank.check.findings) findings << findingInWords(f);
    return findings.join('\n');
}

void TForm1::showRefusal(const PreparedSend& send) {
    const SendRefusal& refusal = *send.refusal;
    const QString bank = QFile::decodeName(send.request.bankPath.c_str());
    const QString name = QFileInfo(bank).fileName();
    const QString what =
        QString::fromLatin1(send.source.recognised.description.data(),
                            static_cast<qsizetype>(send.source.recognised.description.size()));
    switch (refusal.why) {
        case SendRefusal::Why::CannotOpen:
            setStatus(fromView(kCannotOpenInput), kFailureColour,
                      (bank.isEmpty() ? QString("No file selected") : bank) + ": " +
                          QString::fromStdString(readFailureText(send.source.file)));
            return;
        case SendRefusal::Why::ListedGone:
            setStatus(fromView(kCannotOpenInput), kFailureColour,
                      bank + ": " + QString::fromStdString(readFailureText(send.source.file)) +
                          " (gone since its names were listed); nothing was sent");
            return;
        case SendRefusal::Why::ListedReplaced:
            setStatus("Changed since it was listed: pick it again.", kFailureColour,
                      bank + " is not the file whose names the patch box shows; nothing was sent");
            return;
        case SendRefusal::Why::NoSuchVoice:
            // The file changed since it was listed, and holds fewer voices now.
            setStatus(kNoPatchSelected, kFailureColour);
            return;
        case SendRefusal::Why::ReportIsTheBank:
            // The report would replace the very bank it describes.
            setStatus(Outfile->text() + " " + fromView(kIsTheBankBeingRead), kFailureColour,
                      QFile::decodeName(send.request.reportPath.value_or("").c_str()));
            return;
        case SendRefusal::Why::ReportHoldsVoices:
            // A bank typed as the report's name is never replaced from here.
            setStatus(Outfile->text() + " holds DX7 voices: not replaced", kFailureColour,
                      QFile::decodeName(send.request.reportPath.value_or("").c_str()));
            return;
        case SendRefusal::Why::ReportCannotOpen:
            reportCannotWrite(QFile::decodeName(send.request.reportPath.value_or("").c_str()),
                              QString::fromStdString(refusal.detail));
            return;
        case SendRefusal::Why::NotOneBank:
        case SendRefusal::Why::NoDx7Voices: {
            const bool voices = refusal.why == SendRefusal::Why::NotOneBank;
            setStatus(
                voices ? "Not one bank: nothing was sent." : "No DX7 voices: nothing was sent.",
                kFailureColour, what);
            if (askUser) {
                askUser(name + " (" + what + ") is " +
                            (voices ? "not exactly one bank" : "no DX7 bank") +
                            ", so it is not sent as one. " +
                            (voices ? "voxtrail convert makes clean banks of its voices." : ""),
                        {}, false);
            }
            return;
        }
        case SendRefusal::Why::NotSound:
            // As on the command line: a synthesizer would lose its 32 voices to it.
            setStatus("Not a sound bank: nothing was sent.", kFailureColour, findingsText(send));
            if (askUser)
                askUser(
                    name +
                        " is not a sound 32-voice bank, so it is not sent: a DX7 would overwrite "
                        "its 32 "
                        "internal voices with it and only then find the fault.",
                    findingsText(send), false);
            return;
    }
}

bool TForm1::confirmBankSend(const PreparedSend& send) {
    const QString name = QFileInfo(QFile::decodeName(send.request.bankPath.c_str())).fileName();
    const QString which =
        send.bankOf.bank > 0
            ? QString("bank %1 of %2 of %3 (voices %4 to %5)")
                  .arg(send.bankOf.bank)
                  .arg(send.bankOf.banks)
                  .arg(name)
                  .arg(send.bankOf.firstNumber)
                  .arg(send.bankOf.firstNumber + kVoicesPerBank - 1)
            : name;
    QString question = wholeBankQuestion(which, send.request.channel);
    if (reportEnabled == 1) question += "\n\nA whole bank has no report: none is written.";
    // No way to ask is no yes: a whole bank never goes out unconfirmed. The question is
    // about the very bytes that go out.
    if (!askUser || !askUser(question, findingsText(send), true)) {
        setStatus("Not sent.", QApplication::palette().color(QPalette::Button));
        return false;
    }
    return true;
}

void TForm1::stopSend() {
    if (!m_sending) return;
    m_worker->stop();
}

void TForm1::finishSend(const SendOutcome& outcome) {
    if (!m_sending) return;  // already finished by a close
    endSend();
    showOutcome(outcome);
}

void TForm1::endSend() {
    m_worker->wait();
    setSendingControls(false);
    m_sendEnded.start();
    // The file list may have changed meanwhile.
    followFileList();
}

void TForm1::setSendingControls(bool sending) {
    m_sending = sending;
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_browser->driveBox(), m_browser->filterBox(), m_browser->folderTree(),
             m_browser->fileList(), Select_MIDI_Port, Patch_Num, CheckBox1, Outfile, m_sendAs,
             m_channel}) {
        control->setEnabled(!sending);
    }
    Button1->setText(sending ? "Stop" : "Send Midi Sysex");
    if (sending) {
        clearStatus();
        m_sendProgress->setValue(0);
        m_sendProgress->show();
    } else {
        m_sendProgress->hide();
    }
}

void TForm1::showOutcome(const SendOutcome& outcome) {
    if (outcome.report == SendOutcome::Report::Failed) {
        reportCannotWrite(QFile::decodeName(reportPath().string().c_str()),
                          QString::fromStdString(reportFailureText(outcome.reportFailure)));
        return;
    }
    const QString reason = QString::fromStdString(midiFailureText(outcome.failure));
    const QString reportNote = outcome.report == SendOutcome::Report::LeftAlone
                                   ? QString("The report was not written.")
                                   : QString();
    switch (outcome.result) {
        case TransferOutcome::Result::Sent:
            setStatus("Ready", kReadyColour,
                      m_sentBank && reportEnabled == 1
                          ? "A whole bank has no report: none was written."
                          : QString());
            break;
        case TransferOutcome::Result::NoPort:
            setStatus(kNothingReached, kFailureColour);
            break;
        case TransferOutcome::Result::Stopped:
            setStatus(QString("Stopped: %1 of %2 messages reached the synthesizer.")
                          .arg(outcome.messagesAccepted)
                          .arg(outcome.messageCount),
                      kFailureColour, reportNote);
            break;
        case TransferOutcome::Result::PortFailed:
            // The next send opens the port again by its name.
            m_reopenPort = true;
            if (outcome.messagesAccepted <= 0) {
                setStatus("Nothing reached the synthesizer.", kFailureColour, reason);
            } else {
                setStatus(QString("Not everything reached the synthesizer: %1 of %2 messages.")
                              .arg(outcome.messagesAccepted)
                              .arg(outcome.messageCount),
                          kFailureColour, reason);
            }
            break;
    }
}

void TForm1::reportCannotWrite(const QString& target, const QString& reason) {
    setStatus(fromView(kCannotOpenOutput), kFailureColour, target + ": " + reason);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter on the focused button presses it, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        focusWidget() == Button1) {
        Button1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::Shutdown() {
    // The port closes only once no send uses it.
    if (m_sending) {
        stopSend();
        endSend();
    }
    m_port.closePort();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The library closes first: a bank with changes not saved asks before it goes.
    if (m_libraryWindow != nullptr && m_libraryWindow->isVisible() && !m_libraryWindow->close()) {
        event->ignore();
        return;
    }
    // Closing during a send stops it (between two messages) and then closes.
    Shutdown();
    event->accept();
}

void TForm1::showFolder(const QString& folder) {
    m_browser->showFolder(folder);
}

QString TForm1::shownFolder() const {
    return m_browser->shownFolder();
}

QString TForm1::bankPath() const {
    return m_browser->bankPath();
}

std::filesystem::path TForm1::reportPath() const {
    const QString name = Outfile->text();
    if (name.isEmpty()) return {};
    // A bare name goes next to the files shown, without moving the process's current folder.
    const QString path = QFileInfo(name).isRelative() ? QDir(shownFolder()).filePath(name) : name;
    return std::filesystem::path(localPath(path));
}

void TForm1::setStatus(const QString& text, const QColor& colour, const QString& detail) {
    m_fileWarning = false;
    Label1->showStatus(text, colour, detail);
}

void TForm1::clearStatus() {
    setStatus(" ", QApplication::palette().color(QPalette::Button));
}

}  // namespace voxtrail
