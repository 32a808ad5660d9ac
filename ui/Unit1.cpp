// The main window TForm1; see Unit1.h.
#include "Unit1.h"

#include "BankCheck.h"
#include "BankReader.h"
#include "DumpFormat.h"
#include "FileIconProvider.h"
#include "NameOrder.h"
#include "ReportFile.h"
#include "StatusLabel.h"
#include "VoiceDump.h"
#include "VoiceFinder.h"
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
#include <QFileSystemModel>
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
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace voxtrail {
namespace {

// The design: client size, and each control's place within its parent.
constexpr int kClientWidth = 599;
constexpr int kClientHeight = 323;
constexpr int kTopPanelHeight = 40;
constexpr int kLeftPanelWidth = 409;
constexpr int kListWidth = 200;
constexpr QRect kLabel1Rect{464, 280, 57, 13};
// Where Label1 goes when its text is longer than the design allows: the width
// of the right-hand column, wrapped.
constexpr int kWideLabelLeft = 413;
constexpr int kWideLabelWidth = kClientWidth - kWideLabelLeft - 4;
// How long a shown window waits for its first paint before it reads the ports anyway.
constexpr int kStartWithoutPaint = 1000;  // ms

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

constexpr int kPatchCount = kVoicesPerBank;

// What tells a file from one put in its place: its identity, size and change time.
bool sameIdentity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The "Send as" choices, in the order the box lists them; the first is chosen at start.

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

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

// A drop-down list that lets its owner refresh the entries each time it opens, so that
// a device plugged in since the last look shows up.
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

class RefreshingComboBox : public QComboBox {
public:
    RefreshingComboBox(QWidget* parent, std::function<void()> beforeOpening)
        : QComboBox(parent), m_beforeOpening(std::move(beforeOpening)) {}

    void showPopup() override {
        if (m_beforeOpening) m_beforeOpening();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_beforeOpening;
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
    m_startFolder = QDir::currentPath();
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

    DriveComboBox1 = new QComboBox(Panel1);
    named(DriveComboBox1, "DriveComboBox1")->setGeometry(8, 8, 220, 19);
    connect(DriveComboBox1, &QComboBox::activated, this,
            [this](int index) { showFolder(DriveComboBox1->itemText(index)); });

    FilterComboBox1 = new QComboBox(Panel1);
    named(FilterComboBox1, "FilterComboBox1")->setGeometry(255, 8, 220, 21);
    for (const FileFilter& filter : kFileFilters)
        FilterComboBox1->addItem(filter.description, filter.mask);
    FilterComboBox1->setCurrentIndex(0);

    DirectoryListBox1 = new QTreeView(m_leftPanel);
    named(DirectoryListBox1, "DirectoryListBox1");
    DirectoryListBox1->setHeaderHidden(true);
    // Deep folders must still fit in 200 pixels.
    DirectoryListBox1->setIndentation(10);

    FileListBox1 = new FileListView(m_leftPanel, [this] { File_sel(); });
    named(FileListBox1, "FileListBox1");
    // One line per file: the list lays out thousands of names without measuring each.
    FileListBox1->setUniformItemSizes(true);
    FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    FileListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(FileListBox1, &QListView::clicked, this, [this] { File_sel(); });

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

    // The find field's button, in the gap between the drive and filter boxes.
    m_finder = new VoiceFinder(Panel1, {230, 8, 23, 21});
    connect(m_finder, &VoiceFinder::openRequested, this, [this] { m_finder->open(shownFolder()); });
    connect(m_finder, &VoiceFinder::picked, this, &TForm1::showFoundVoice);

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

    setTabOrder(DriveComboBox1, FilterComboBox1);
    setTabOrder(FilterComboBox1, DirectoryListBox1);
    setTabOrder(DirectoryListBox1, FileListBox1);
    setTabOrder(FileListBox1, Select_MIDI_Port);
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
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady()) DriveComboBox1->addItem(volume.rootPath());
    }
    showFolder(m_startFolder);
}

void TForm1::attachFileModels() {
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
    DirectoryListBox1->setModel(new NameOrderModel(m_folderModel, this));
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) return;
                const QString folder =
                    m_folderModel->filePath(modelIndex(DirectoryListBox1, current));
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
        if (index >= 0) fileOrder->setNameMask(FilterComboBox1->itemData(index).toString());
    };
    applyFilter(FilterComboBox1->currentIndex());
    connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, applyFilter);
    FileListBox1->setModel(fileOrder);
    // Queued: a removed row is gone from the model by the time the patch box follows.
    connect(
        FileListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this] { followFileList(); }, Qt::QueuedConnection);
    connect(
        FileListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { followFileList(); }, Qt::QueuedConnection);
    // A sorting model may move the current row without either signal.
    connect(
        fileOrder, &QAbstractItemModel::layoutChanged, this, [this] { followFileList(); },
        Qt::QueuedConnection);
    connect(
        fileOrder, &QAbstractItemModel::modelReset, this, [this] { followFileList(); },
        Qt::QueuedConnection);
    connect(
        fileOrder, &QAbstractItemModel::rowsRemoved, this, [this] { followFileList(); },
        Qt::QueuedConnection);
    connect(m_fileModel, &QFileSystemModel::directoryLoaded, this, [this] { selectFoundVoice(); });
}

void TForm1::showFoundVoice(const QString& path, int number) {
    if (m_sending) return;
    const QFileInfo file(path);
    // A file the filter hides is shown with every file.
    if (!matchesMask(file.fileName(), FilterComboBox1->currentData().toString()))
        FilterComboBox1->setCurrentIndex(0);
    m_foundPath = file.absoluteFilePath();
    m_foundNumber = number;
    showFolder(file.absolutePath());
    selectFoundVoice();
}

void TForm1::selectFoundVoice() {
    if (m_foundPath.isEmpty() || m_fileModel == nullptr) return;
    const QModelIndex index = viewIndex(FileListBox1, m_fileModel->index(m_foundPath));
    if (!index.isValid()) return;  // the file list is still being read
    m_foundPath.clear();
    FileListBox1->setCurrentIndex(index);
    FileListBox1->scrollTo(index);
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
    DirectoryListBox1->setGeometry(1, 1, kListWidth, listHeight);
    FileListBox1->setGeometry(1 + kListWidth, 1, kListWidth, listHeight);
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
        Select_MIDI_Port->setEditText(fromView(MidiPort::kNoSoundCard));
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
                                     ? QString::fromStdString(selection.error)
                                     : QString());
}

void TForm1::File_sel() {
    if (m_sending) return;
    Patch_Num->clear();
    m_listed.reset();
    const QString path = bankPath();
    try {
        const std::string file = localPath(path);
        struct stat before {};
        const bool known = ::stat(file.c_str(), &before) == 0;
        const VoiceSource source = openVoiceSource(file);
        if (!source) {
            setStatus(fromView(kCannotOpenInput), kFailureColour,
                      path + ": " + QString::fromStdString(source.file.error));
        } else {
            // A bank's 32 entries, or every DX7 voice the file holds.
            for (const PackedVoice& voice : source.reading.voices) {
                const std::string entry = patchListEntry(voiceName(voice));
                // Name bytes above 127 show as the characters of those codes.
                Patch_Num->addItem(
                    QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size())));
            }
            if (known)
                m_listed = ListedBank{
                    file, before.st_dev, before.st_ino, before.st_size,
                    std::int64_t{before.st_mtim.tv_sec} * 1'000'000'000 + before.st_mtim.tv_nsec};
            // What the label said was about the send before, or another file.
            clearStatus();
            if (!source.reading.warning.empty()) {
                setStatus(
                    QString::fromLatin1(source.reading.warning.data(),
                                        static_cast<qsizetype>(source.reading.warning.size())),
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
    if (m_sending || m_fileModel == nullptr) return;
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

std::optional<std::string> TForm1::listedBankForSend() {
    if (!m_listed) {
        const QString bank = bankPath();
        setStatus(fromView(kCannotOpenInput), kFailureColour,
                  bank.isEmpty() ? QString("No file selected") : bank);
        return std::nullopt;
    }
    const QString shown = QFile::decodeName(m_listed->path.c_str());
    struct stat now {};
    if (::stat(m_listed->path.c_str(), &now) != 0) {
        setStatus(fromView(kCannotOpenInput), kFailureColour,
                  shown + ": " + QString::fromLocal8Bit(std::strerror(errno)) +
                      " (gone since its names were listed); nothing was sent");
        return std::nullopt;
    }
    struct stat listed {};
    listed.st_dev = m_listed->device;
    listed.st_ino = m_listed->inode;
    listed.st_size = m_listed->size;
    listed.st_mtim.tv_sec = static_cast<time_t>(m_listed->modified / 1'000'000'000);
    listed.st_mtim.tv_nsec = static_cast<long>(m_listed->modified % 1'000'000'000);
    if (!sameIdentity(now, listed)) {
        setStatus("Changed since it was listed: pick it again.", kFailureColour,
                  shown + " is not the file whose names the patch box shows; nothing was sent");
        return std::nullopt;
    }
    return m_listed->path;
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
    const std::optional<std::string> listed = listedBankForSend();
    if (!listed) return;
    SendRequest request;
    request.bankPath = *listed;
    request.as = as;
    request.channel = channel;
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
    for (const FileFinding& f : send.bank.check.findings) {
        const BankFinding& finding = f.finding;
        findings << fromView(f.where) +
                        fromView(describeFinding(
                            finding,
                            QString::fromLatin1(finding.voiceName.data(),
                                                static_cast<qsizetype>(finding.voiceName.size()))
                                .toStdString()));
    }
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
                          QString::fromStdString(refusal.detail));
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
    QString question = "Send " + name + " as a whole bank on channel " +
                       QString::number(send.request.channel) +
                       "?\n\nIt replaces all 32 voices in the synthesizer's internal memory. "
                       "The synthesizer's memory protect must be off.";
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
    // The file list may have changed meanwhile.
    followFileList();
}

void TForm1::setSendingControls(bool sending) {
    m_sending = sending;
    for (QWidget* control : std::initializer_list<QWidget*>{
             DriveComboBox1, FilterComboBox1, DirectoryListBox1, FileListBox1, Select_MIDI_Port,
             Patch_Num, CheckBox1, Outfile, m_sendAs, m_channel}) {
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
                          QString::fromStdString(outcome.reportError));
        return;
    }
    const QString reason = QString::fromStdString(outcome.reason);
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
    // Closing during a send stops it (between two messages) and then closes.
    Shutdown();
    event->accept();
}

void TForm1::showFolder(const QString& folder) {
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

void TForm1::revealFolder() {
    if (m_folderToReveal.isEmpty()) return;
    const QModelIndex index = viewIndex(DirectoryListBox1, m_folderModel->index(m_folderToReveal));
    if (!index.isValid()) return;
    // Its path down from the root and its subfolders are in view, as in a folder list.
    for (QModelIndex up = index; up.isValid(); up = up.parent()) DirectoryListBox1->expand(up);
    // Reaches showFiles through the current-changed connection.
    DirectoryListBox1->setCurrentIndex(index);
    DirectoryListBox1->scrollTo(index);
}

void TForm1::showFiles(const QString& folder) {
    if (folder == m_fileModel->rootPath() && FileListBox1->rootIndex().isValid()) return;
    FileListBox1->setRootIndex(viewIndex(FileListBox1, m_fileModel->setRootPath(folder)));
    FileListBox1->clearSelection();
    selectDriveOf(folder);
}

void TForm1::selectDriveOf(const QString& folder) {
    const int index = DriveComboBox1->findText(QStorageInfo(folder).rootPath());
    if (index >= 0) DriveComboBox1->setCurrentIndex(index);
}

QString TForm1::shownFolder() const {
    return m_fileModel != nullptr ? m_fileModel->rootPath() : m_startFolder;
}

QString TForm1::bankPath() const {
    if (m_fileModel == nullptr) return {};
    const QModelIndex current = FileListBox1->currentIndex();
    if (!current.isValid() || current.parent() != FileListBox1->rootIndex() ||
        !FileListBox1->selectionModel()->isSelected(current)) {
        return {};
    }
    return m_fileModel->filePath(modelIndex(FileListBox1, current));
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
