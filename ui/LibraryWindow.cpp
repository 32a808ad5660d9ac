// The library window; see LibraryWindow.h.
#include "LibraryWindow.h"

#include "FileWriter.h"
#include "FrontWords.h"
#include "MidiWords.h"
#include "SendRequest.h"
#include "VoiceDistance.h"
#include "VoiceSource.h"
#include "VoiceWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace voxtrail {
namespace {

// How many other voices showSimilar lists; it keeps one more than this for the picked voice's own
// sound.
constexpr int kSimilarListed = 50;

// Paths cross from Qt to the scan and the bank files as bytes in the file system's encoding. Going
// through QFile::encodeName rather than toStdString keeps names usable where that encoding is not
// UTF-8; QFile::decodeName is the way back.
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Unpacks the dragged index rows, or gives an empty list when the drag carries something else; the
// drag handlers take an empty list as a reason to refuse. The numbers are read as consecutive
// quint32 in QDataStream's format, so the model's mimeData has to write them the same way. They
// are not checked against the library here; dropRows does that.
std::vector<std::uint32_t> rowsOf(const QMimeData* data) {
    std::vector<std::uint32_t> rows;
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(kLibraryRowsMime))) return rows;
    QByteArray bytes = data->data(QString::fromLatin1(kLibraryRowsMime));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    while (!in.atEnd()) {
        quint32 row = 0;
        in >> row;
        rows.push_back(row);
    }
    return rows;
}

// Seconds since the system started, on the clock the process's start is counted on.
// The paths the library lists when none are given: the ones it listed last time.
QStringList rememberedLibraryPaths() {
    return QSettings().value(kLibraryPathsKey).toStringList();
}

// Makes the paths independent of the directory the program was started in. With /home/a as the
// working directory, "banks" becomes "/home/a/banks", which still means the same folder when it is
// remembered and read back in a run started elsewhere.
QStringList absoluteLibraryPaths(const QStringList& paths) {
    QStringList absolute;
    for (const QString& path : paths) absolute << QFileInfo(path).absoluteFilePath();
    return absolute;
}

std::vector<std::string> scanRoots(const QStringList& paths) {
    std::vector<std::string> roots;
    for (const QString& path : paths) roots.push_back(localPath(path));
    return roots;
}

// CLOCK_BOOTTIME goes on counting while the machine sleeps, as the kernel's process start time
// does, so the two can be subtracted. The steady clock used elsewhere in the trace would not do
// for that.
double bootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// When this process started, in bootSeconds (to the kernel's clock tick); now when unknown.
double processStartSeconds() {
    // The command's name may itself hold spaces and brackets, so the line cannot simply be split
    // from its start. Cutting two characters past the last bracket leaves the state, field 3, as
    // item 0, which puts field 22 at item 19.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The fields after the command's name, which ends at the last ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        bool ok = false;
        // A short line gives an empty item here, the conversion fails, and the function falls
        // through to the present time instead of dividing a meaningless number.
        const double ticks = fields.value(19).toDouble(&ok);  // field 22: starttime
        // The field counts clock ticks since boot: 4250 ticks at 100 a second are 42.5 seconds.
        if (ok) return ticks / double(sysconf(_SC_CLK_TCK));
    }
    return bootSeconds();
}

// A name typed for a slot: the characters the DX7 shows, at most ten.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the editor is made here; filling it from the model and handing the text back to setData
    // are left to the base class, which works through the line edit's text property.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName("SlotNameEditor");
        editor->setMaxLength(kNameLength);
        // The validator keeps out characters beyond printable ASCII as they are typed, and an
        // empty name passes it. The length is held both here and by setMaxLength, so a change of
        // kNameLength has to be made in the pattern too. The editor owns the validator, and both
        // go when editing ends.
        editor->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,10}")), editor));
        return editor;
    }
};

}  // namespace

// The figures the benchmark reads, off unless VOXTRAIL_BENCH_TRACE names a file: one line
// per figure, appended as it is known.
class LibraryTrace : public QObject {
public:
    // The start is read once, when the trace is made, and scanDone measures from it, so
    // scan_done_ms includes the program's own start and not just the reading.
    explicit LibraryTrace(QString file) : m_file(std::move(file)), m_startedAt(processStartSeconds()) {}
    void write(const char* name, double value) {
        // The file is opened and closed for each figure, so what was written stays even if the
        // program is ended abruptly. When it cannot be opened the figure is dropped without a
        // word, and the window works on.
        if (std::FILE* out = std::fopen(QFile::encodeName(m_file).constData(), "a")) {
            std::fprintf(out, "%s %.3f\n", name, value);
            std::fclose(out);
        }
    }
    void scanDone() {
        write("scan_done_ms", (bootSeconds() - m_startedAt) * 1e3);
        write("longest_wait_ms", m_longestWait);
    }
    // A key that moves in the list: the voice it picks is heard once its dump is handed on.
    void listKeyPressed() { m_listKeyAt = std::chrono::steady_clock::now(); }
    // Takes the moment of sending from the caller, because this runs later, from a queued call.
    // The press is forgotten once measured, so a voice sent without a new arrow key, such as one
    // picked with the mouse, writes no figure.
    void heard(std::chrono::steady_clock::time_point at) {
        if (!m_listKeyAt) return;
        write("heard_ms", std::chrono::duration<double, std::milli>(at - *m_listKeyAt).count());
        m_listKeyAt.reset();
    }
    // Several keys may be typed before the list is painted once. The clock runs from the first of
    // them, so the figure is the longest wait among those keys and not the shortest.
    void keyPressed() {
        if (!m_keyPending) m_keyAt.start();
        m_keyPending = true;
    }
    // After the list's paint that follows a key press: its rows are on the screen. The
    // event loop is watched from the first paint on, as the main window's trace watches it.
    void listPainted() {
        // This comes before the test for a pending key, so the watching starts with the list's
        // first paint even if nothing has been typed.
        if (!m_ticker) startWatching();
        if (!m_keyPending) return;
        m_keyPending = false;
        write("keystroke_ms", double(m_keyAt.nsecsElapsed()) * 1e-6);
        write("longest_wait_ms", m_longestWait);
    }

private:
    // A timer that should fire every kTick milliseconds shows how long the event loop was held up:
    // whatever a tick comes late by is time in which no key could have been handled.
    void startWatching() {
        m_sinceTick.start();
        m_ticker = new QTimer(this);
        m_ticker->setTimerType(Qt::PreciseTimer);
        connect(m_ticker, &QTimer::timeout, this, [this] {
            // The tick itself is taken off, so only the delay counts: a tick arriving 35 ms after
            // the last one stands for a wait of 25 ms. The maximum is kept for the whole run and
            // is not reset when it is written.
            m_longestWait = std::max(m_longestWait, double(m_sinceTick.nsecsElapsed()) * 1e-6 - kTick);
            m_sinceTick.restart();
        });
        m_ticker->start(kTick);
    }

    static constexpr int kTick = 10;
    // Null until the first paint of the list; that is how listPainted knows whether the watching
    // has begun.
    QTimer* m_ticker = nullptr;
    QString m_file;
    double m_startedAt;
    QElapsedTimer m_sinceTick;
    double m_longestWait = 0;
    QElapsedTimer m_keyAt;
    bool m_keyPending = false;
    // Empty when no arrow key is waiting for its voice to be heard.
    std::optional<std::chrono::steady_clock::time_point> m_listKeyAt;
};

// The bank pane: 32 slots; rows dragged from the list land where they are dropped, and
// the slots they would fill are marked while they are dragged over it.
class BankSlotsView : public QListView {
public:
    // Called with the slot under the pointer and the index rows dropped. The view changes no slots
    // itself, so that a drop takes the window's path, with its title, status and undo.
    std::function<void(int slot, const std::vector<std::uint32_t>& rows)> onDrop;
    // Not owned, and used without a test while dragging, so it has to be set before the view can
    // receive a drag.
    BankModel* bank = nullptr;

    explicit BankSlotsView(QWidget* parent) : QListView(parent) {
        setAcceptDrops(true);
        // The pane takes drops but starts no drags; slots are reordered with moveSlot instead.
        setDragDropMode(QAbstractItemView::DropOnly);
        // Qt's own indicator would mark one place between or on rows, while a drop here can fill
        // several slots; setTargets marks those.
        setDropIndicatorShown(false);
        setUniformItemSizes(true);
    }

protected:
    // Empty space in the view counts as the last slot, so a drop below the rows goes to slot 31
    // counted from zero, which the window shows as 32.
    int slotAt(const QPoint& at) const {
        const QModelIndex index = indexAt(at);
        return index.isValid() ? index.row() : BankEdit::kSlots - 1;
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Refusing here keeps foreign drags, such as files or text, from getting as far as the
        // move and drop handlers.
        if (rowsOf(event->mimeData()).empty()) return event->ignore();
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        const std::vector<std::uint32_t> rows = rowsOf(event->mimeData());
        if (rows.empty()) return event->ignore();
        // The marks are worked out anew at each move from the slot under the pointer and the
        // number of rows dragged, so they show what a drop at this moment would fill.
        bank->setTargets(BankEdit::slotsFrom(slotAt(event->position().toPoint()), rows.size()));
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override {
        // An empty list takes the marks away when the drag leaves without a drop.
        bank->setTargets({});
        QListView::dragLeaveEvent(event);
    }
    // QListView's own handler is not called: it would offer the data to the model's generic drop
    // handling, while the voices have to be placed through onDrop.
    void dropEvent(QDropEvent* event) override {
        // A drop is not followed by a leave event, so the marks have to be taken away here as
        // well, and before the early return for foreign data.
        bank->setTargets({});
        const std::vector<std::uint32_t> rows = rowsOf(event->mimeData());
        if (rows.empty()) return event->ignore();
        event->acceptProposedAction();
        if (onDrop) onDrop(slotAt(event->position().toPoint()), rows);
    }
};

// The order of the steps matters. The callbacks and askUser come first, then the controls, then
// the actions, which need the list and the bank pane as places for their keys. Ports, bank and
// title use both the controls and the actions. The archive comes last: from a scan already
// running, from the given or remembered paths, or not at all.
LibraryWindow::LibraryWindow(OutputService& service, LibraryOptions options, QWidget* parent,
                             std::unique_ptr<SendClock> auditionClock)
    : QMainWindow(parent),
      m_service(service),
      m_options(std::move(options)),
      m_port(service),
      m_bankSend(std::make_unique<SendWorker>()) {
    setObjectName("LibraryWindow");
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1100, 700);

    Audition::Callbacks callbacks;
    callbacks.onSent = [this](std::uint64_t row) {
        // The time is taken in the callback itself, before the queued call, so that waiting in the
        // event loop does not count as time until the voice was heard.
        const auto at = std::chrono::steady_clock::now();
        // The rest touches widgets and so has to run in the window's thread. With the window as
        // its context, the queued call is dropped if the window is destroyed first.
        QMetaObject::invokeMethod(this, [this, row, at] {
            if (m_trace) m_trace->heard(at);
            // The list may have been emptied by a new scan between the sending and this call, so a
            // row beyond its end is left alone.
            if (row >= m_model->library().size()) return;
            const LibraryVoice& v = m_model->library().voice(row);
            setStatus("Heard: " + libraryNameText(v.voice).trimmed() + " (" +
                      QFile::decodeName(m_model->library().file(v.file).shownPath.c_str()) + " " +
                      QString::number(v.number) + ")");
        }, Qt::QueuedConnection);
    };
    callbacks.onFailed = [this](const MidiStatus& why) {
        // The reason is put into words before the call is queued, so nothing of the callback's
        // argument is needed after it returns.
        QMetaObject::invokeMethod(this, [this, reason = midiFailureText(why)] {
            setStatus("MIDI port failed: " + QString::fromStdString(reason), true);
        }, Qt::QueuedConnection);
    };
    m_audition = std::make_unique<Audition>(std::move(callbacks), std::move(auditionClock));
    // The window's questions go through this member, so a caller can put another answer in its
    // place. It returns true for Yes alone: closing the box counts as No, and a mere warning,
    // which has just an OK button, returns false.
    askUser = [this](const QString& text, const QString& details, bool question) {
        QMessageBox box(question ? QMessageBox::Question : QMessageBox::Warning, windowTitle(), text,
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
        // Pressing Enter without reading must not replace a file, send a bank or lose changes.
        if (question) box.setDefaultButton(QMessageBox::No);
        if (!details.isEmpty()) box.setDetailedText(details);
        return box.exec() == QMessageBox::Yes;
    };

    const QByteArray traceFile = qgetenv("VOXTRAIL_BENCH_TRACE");
    if (!traceFile.isEmpty()) m_trace = std::make_unique<LibraryTrace>(QString::fromLocal8Bit(traceFile));

    buildControls();
    buildActions();

    // The port box has to be filled before choosePort, which looks for the wanted port among its
    // items.
    refreshPorts();
    if (!m_options.port.isEmpty()) choosePort(m_options.port);
    // Item 0 is channel 1. The clamp turns 0 into channel 1 and 20 into channel 16, so an odd
    // option still gives a channel that exists.
    m_channel->setCurrentIndex(std::clamp(m_options.channel, 1, 16) - 1);

    if (!m_options.bankFile.isEmpty()) openBank(m_options.bankFile);
    updateTitle();

    QStringList paths = m_options.paths;
    if (paths.isEmpty()) paths = rememberedLibraryPaths();
    if (m_options.startedScan && m_options.startedInbox) {
        // The scan began before the window: its batches are taken from the inbox.
        if (m_options.rememberPaths) QSettings().setValue(kLibraryPathsKey, absoluteLibraryPaths(paths));
        // Taken over from the options so that the scan lives as long as the window and can be
        // stopped by it.
        m_startedScan = std::move(m_options.startedScan);
        // Counts as a scan of its own, so opening another folder makes its remaining batches stale
        // just as it does for startScan's.
        const int scan = ++m_scanNumber;
        std::shared_ptr<LibraryInbox> inbox = std::move(m_options.startedInbox);
        m_progressLine->setText("Reading the archive...");
        // One batch an event, so that what gathered while the window started never holds
        // the event loop up for long.
        auto takeOne = std::make_shared<std::function<void()>>();
        *takeOne = [this, scan, inbox, weak = std::weak_ptr<std::function<void()>>(takeOne)] {
            // After a newer scan has started, the chain ends here: nothing more is taken, and
            // nothing is queued again.
            if (scan != m_scanNumber) return;
            bool more = false;
            if (std::optional<LibraryInbox::Arrival> arrival = inbox->takeOne(more))
                arrived(std::move(arrival->first), arrival->second);
            if (const auto again = weak.lock(); more && again)
                QMetaObject::invokeMethod(this, *again, Qt::QueuedConnection);
        };
        m_startedInbox = inbox;
        // The inbox now holds takeOne, and takeOne holds the inbox. That circle is broken when the
        // destructor sets an empty handler; without that neither would be freed.
        inbox->onArrival([this, takeOne] { QMetaObject::invokeMethod(this, *takeOne, Qt::QueuedConnection); });
    } else if (!paths.isEmpty()) {
        openPaths(paths);
    } else {
        m_progressLine->setText("Open a folder of banks (Ctrl+O) to list its voices.");
        // With nothing to read, the list counts as complete, so countNearCopies does not wait for
        // a scan that will not come.
        m_scanFinished = true;
    }
}

// Whatever can still call back into the window is ended before its members go. The model is a
// child object and is destroyed by the base class after the members, so the workers stopped here
// still find it in place.
LibraryWindow::~LibraryWindow() {
    if (m_startedScan) m_startedScan->stop();
    if (m_startedInbox) m_startedInbox->onArrival({});  // what it holds of this window goes
    m_scan.stop();
    // The count was started on the model's library and its callback holds this window, so it has
    // to be over before either goes.
    m_nearCount.wait();
    // Stop asks the transfer to end and wait lets it do so. The port is a member and is still
    // there at this point, so its connection outlasts the transfer.
    if (m_sendingBank) {
        m_bankSend->stop();
        m_bankSend->wait();
    }
    // Let go by hand so that the hearing ends while the port whose connection it uses still
    // exists.
    m_audition.reset();
}

QListView* LibraryWindow::bankView() const {
    // BankSlotsView is defined in this file alone, and turning its pointer into one to its base
    // needs that definition, so the body has to stand here.
    return m_bankView;
}

// Builds the widgets first and connects their signals at the end, so that setting them up sets off
// no filtering or picking. Qt's parent ownership frees them; the member pointers own nothing.
void LibraryWindow::buildControls() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    m_search = new QLineEdit(central);
    m_search->setObjectName("LibrarySearch");
    m_search->setPlaceholderText("Voice name: part of it, or with * and ? (Ctrl+F or /)");
    m_search->setClearButtonEnabled(true);
    m_search->setToolTip("Lists the voices whose names match (Ctrl+F or /); Down or Enter goes to the first");
    m_search->installEventFilter(this);
    top->addWidget(m_search, 3);
    m_onePerSound = new QCheckBox("Each sound once", central);
    m_onePerSound->setObjectName("LibraryOnePerSound");
    m_onePerSound->setToolTip("Lists each sound once: its first copy in path order (Ctrl+U)");
    top->addWidget(m_onePerSound);
    top->addSpacing(12);
    top->addWidget(new QLabel("MIDI Port", central));
    m_portBox = new QComboBox(central);
    m_portBox->setObjectName("LibraryPort");
    m_portBox->setMinimumContentsLength(18);
    m_portBox->setToolTip("The port voices are heard on");
    top->addWidget(m_portBox, 1);
    top->addWidget(new QLabel("Channel", central));
    m_channel = new QComboBox(central);
    m_channel->setObjectName("LibraryChannel");
    // Item k stands for channel k + 1, which is why the code that reads the box adds one to its
    // index.
    for (int channel = 1; channel <= 16; ++channel) m_channel->addItem(QString::number(channel));
    top->addWidget(m_channel);
    m_sendOnSelect = new QCheckBox("Send on select", central);
    m_sendOnSelect->setObjectName("LibrarySendOnSelect");
    m_sendOnSelect->setToolTip("Sends each voice picked in the list to the synthesizer's edit buffer");
    // There is nowhere to send to yet; pickPort enables the box when a port first opens.
    m_sendOnSelect->setEnabled(false);
    top->addWidget(m_sendOnSelect);
    m_playNote = new QCheckBox("Play a note", central);
    m_playNote->setObjectName("LibraryPlayNote");
    m_playNote->setToolTip("Plays C3 for a second after each voice sent, for synthesizers without a keyboard");
    top->addWidget(m_playNote);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Horizontal, central);
    m_model = new LibraryModel(this);
    // A table, not a tree: its rows are laid out from one row height, so that hundreds of
    // thousands of them arrive and are filtered without a pass over each.
    m_list = new QTableView(split);
    m_list->setObjectName("LibraryList");
    m_list->setModel(m_model);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height for the rows, taken from the font. Sizing rows by their contents would ask
    // the model about them one by one, which a list this long cannot afford.
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->horizontalHeader()->setSectionResizeMode(LibraryModel::File, QHeaderView::Stretch);
    m_list->setColumnWidth(LibraryModel::Name, 120);
    m_list->setColumnWidth(LibraryModel::Number, 50);
    m_list->setColumnWidth(LibraryModel::Algorithm, 40);
    m_list->setColumnWidth(LibraryModel::Copies, 64);
    m_list->installEventFilter(this);
    // Keys arrive at the table but painting happens in its viewport, so both are watched: the
    // first for moving between panes, the second for the trace.
    m_list->viewport()->installEventFilter(this);
    split->addWidget(m_list);

    auto* right = new QSplitter(Qt::Vertical, split);
    m_picture = new VoiceWindow(right);
    // Makes the voice picture an embedded part of the splitter even if its own constructor set it
    // up as a window.
    m_picture->setWindowFlags(Qt::Widget);
    m_picture->setMinimumSize(240, 180);
    m_picture->showNoVoice("No voice picked");
    auto* bankPane = new QWidget(right);
    auto* bankLayout = new QVBoxLayout(bankPane);
    bankLayout->setContentsMargins(0, 0, 0, 0);
    m_bankTitle = new QLabel(bankPane);
    m_bankTitle->setObjectName("LibraryBankTitle");
    bankLayout->addWidget(m_bankTitle);
    m_bankModel = new BankModel(this);
    m_bankView = new BankSlotsView(bankPane);
    m_bankView->setObjectName("LibraryBank");
    m_bankView->bank = m_bankModel;
    m_bankView->setModel(m_bankModel);
    m_bankView->setItemDelegate(new NameDelegate(m_bankView));
    m_bankView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    m_bankView->setSelectionMode(QAbstractItemView::SingleSelection);
    // A slot is current from the start, so the slot commands have something to work on before the
    // pane has been touched.
    m_bankView->setCurrentIndex(m_bankModel->index(0));
    m_bankView->installEventFilter(this);
    m_bankView->onDrop = [this](int slot, const std::vector<std::uint32_t>& rows) { dropRows(slot, rows); };
    bankLayout->addWidget(m_bankView);
    right->addWidget(m_picture);
    right->addWidget(bankPane);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 1);
    split->addWidget(right);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    m_status = new QLabel(central);
    // Voice and file names are shown here and may contain < or &; as rich text they could be taken
    // for markup and vanish or change.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setObjectName("LibraryStatus");
    layout->addWidget(m_status);
    setCentralWidget(central);
    m_progressLine = new QLabel(this);
    m_progressLine->setObjectName("LibraryProgress");
    statusBar()->addWidget(m_progressLine, 1);

    // The key is noted before the list is filtered, so the measured time includes the filtering as
    // well as the paint.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        if (m_trace) m_trace->keyPressed();
        refilter();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { focusPane(+1); });
    connect(m_onePerSound, &QCheckBox::toggled, this, [this] { refilter(); });
    // Picking hangs on the current row, not on the selection, so extending a selection sends the
    // voice the cursor lands on. Code that moves the current row without sending blocks this
    // model's signals.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { rowPicked(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the box or restoring its item opens no port.
    connect(m_portBox, qOverload<int>(&QComboBox::activated), this, [this](int at) { pickPort(at); });
    // A name typed into a slot goes straight to the model and does not pass through bankChanged;
    // this connection is what brings the title and the undo actions up to date afterwards.
    connect(m_bankModel, &QAbstractItemModel::dataChanged, this, [this] { updateTitle(); });
}

void LibraryWindow::buildActions() {
    // Makes an action, hangs it in the menu and also adds it to a widget, which is what gives its
    // keys their reach. Without a context that widget is the window, and the keys work throughout
    // it; with one they work in that pane and its children.
    auto action = [this](QMenu* menu, const QString& text, const QList<QKeySequence>& keys,
                         auto slot, QWidget* context = nullptr) {
        auto* a = new QAction(text, this);
        a->setShortcuts(keys);
        if (!keys.isEmpty())
            a->setToolTip(text + " (" + keys.first().toString(QKeySequence::NativeText) + ")");
        QObject::connect(a, &QAction::triggered, this, slot);
        menu->addAction(a);
        if (context != nullptr) {
            // Keys meant for one pane work only there (Delete in the search field deletes text).
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            context->addAction(a);
        } else {
            addAction(a);
        }
        return a;
    };

    QMenu* file = menuBar()->addMenu("&File");
    action(file, "Open folder...", {QKeySequence::Open}, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, "List the voices of a folder");
        if (!folder.isEmpty()) openPaths({folder});
    });
    action(file, "Open bank...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Open a bank", {},
                                                          "DX7 banks (*.syx *.SYX);;All files (*)");
        if (!path.isEmpty()) openBank(path);
    });
    action(file, "Save bank", {QKeySequence::Save}, [this] { saveBank(); });
    action(file, "Save bank as...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, [this] { saveBankAs(); });
    action(file, "Send bank", {QKeySequence(Qt::CTRL | Qt::Key_Return)}, [this] { sendBank(); });
    file->addSeparator();
    action(file, "Close", {QKeySequence::Close}, [this] { close(); });

    QMenu* edit = menuBar()->addMenu("&Edit");
    // Kept as a member because updateTitle switches it on and off with the bank's history.
    m_undo = action(edit, "Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { undo(); });
    m_redo = action(edit, "Redo",
                    {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
                    [this] { redo(); });
    edit->addSeparator();
    action(edit, "Put in the bank", {QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::Key_Insert)},
           [this] { addSelectionToBank(); }, m_list);
    action(edit, "Move slot up", {QKeySequence(Qt::ALT | Qt::Key_Up)}, [this] { moveSlot(-1); }, m_bankView);
    action(edit, "Move slot down", {QKeySequence(Qt::ALT | Qt::Key_Down)}, [this] { moveSlot(+1); }, m_bankView);
    action(edit, "Rename slot", {QKeySequence(Qt::Key_F2)}, [this] { renameSlot(); }, m_bankView);
    action(edit, "Clear slot", {QKeySequence(Qt::Key_Delete)}, [this] { clearSlot(); }, m_bankView);

    QMenu* view = menuBar()->addMenu("&View");
    action(view, "Search", {QKeySequence::Find}, [this] {
        m_search->setFocus();
        m_search->selectAll();
    });
    auto* slash = action(view, "Search from the list", {QKeySequence(Qt::Key_Slash)}, [this] {
        m_search->setFocus();
        m_search->selectAll();
    }, m_list);
    // The same action serves both panes. The search field is left out, since a slash typed there
    // belongs to the text.
    m_bankView->addAction(slash);
    // Goes through the check box, so that the box and the list agree; the box's toggled signal
    // does the filtering.
    action(view, "Each sound once", {QKeySequence(Qt::CTRL | Qt::Key_U)}, [this] { m_onePerSound->toggle(); });
    action(view, "Similar voices", {QKeySequence(Qt::CTRL | Qt::Key_M)}, [this] { showSimilar(); }, m_list);
    // Qt flips the check mark before it reports the action as triggered, so the handler reads the
    // new state. The member is read when the action is used, by which time this assignment is long
    // done.
    m_countNear = action(view, QString("Count near copies (%1 changes)").arg(kNearChanges),
                         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}, [this] { countNearCopies(m_countNear->isChecked()); });
    m_countNear->setCheckable(true);
    action(view, "Next pane", {QKeySequence(Qt::Key_F6)}, [this] { focusPane(+1); });
    action(view, "Previous pane", {QKeySequence(Qt::SHIFT | Qt::Key_F6)}, [this] { focusPane(-1); });
    action(view, "Refresh ports", {QKeySequence(Qt::Key_F5)}, [this] { refreshPorts(); });
}

// Lets the reading begin before there is a window. The scan's callback holds the inbox and nothing
// else, so batches gather there until the window's constructor takes them over. The paths are
// chosen by the same rule as in the constructor: those given, or else those remembered. With
// neither, the options stay as they are and the window opens empty.
void startLibraryScanEarly(LibraryOptions& options) {
    const QStringList paths = options.paths.isEmpty() ? rememberedLibraryPaths() : options.paths;
    if (paths.isEmpty()) return;
    auto inbox = std::make_shared<LibraryInbox>();
    auto scan = std::make_shared<LibraryScan>();
    LibraryScan::Callbacks callbacks;
    callbacks.onBatch = [inbox](LibraryBatch&& batch, const LibraryProgress& progress) {
        inbox->put(std::move(batch), progress);
    };
    scan->start(scanRoots(absoluteLibraryPaths(paths)), std::move(callbacks));
    options.startedScan = std::move(scan);
    options.startedInbox = std::move(inbox);
}

void LibraryWindow::openPaths(const QStringList& paths) {
    const QStringList absolute = absoluteLibraryPaths(paths);
    if (m_options.rememberPaths) QSettings().setValue(kLibraryPathsKey, absolute);
    startScan(absolute);
}

// Replaces the whole list. Both scans that could be running are stopped before the model is
// emptied, and batches already queued by them are told apart by their number when they arrive.
void LibraryWindow::startScan(const QStringList& paths) {
    if (m_startedScan) m_startedScan->stop();
    m_scan.stop();
    m_model->clear();
    m_progress = {};
    m_scanFinished = false;
    LibraryScan::Callbacks callbacks;
    // Batches still on their way from a scan given up since are left alone.
    const int scan = ++m_scanNumber;
    callbacks.onBatch = [this, scan](LibraryBatch&& batch, const LibraryProgress& progress) {
        // The batch is moved into shared storage so that the queued call can carry it to the
        // window's thread without copying its voices.
        auto shared = std::make_shared<LibraryBatch>(std::move(batch));
        QMetaObject::invokeMethod(this, [this, scan, shared, progress] {
            if (scan == m_scanNumber) arrived(std::move(*shared), progress);
        }, Qt::QueuedConnection);
    };
    m_progressLine->setText("Reading the archive...");
    m_scan.start(scanRoots(paths), std::move(callbacks));
}

// Runs in the window's thread for both kinds of scan. The batch is added before the progress line
// is written, because that line counts what the index holds.
void LibraryWindow::arrived(LibraryBatch&& batch, const LibraryProgress& progress) {
    m_model->append(std::move(batch));
    m_progress = progress;
    showProgress();
    if (progress.finished) {
        m_scanFinished = true;
        // Near copies asked for during the reading were put off by countNearCopies; they are
        // counted now that the index rows are complete.
        if (m_countNear->isChecked()) countNearCopies(true);
        if (m_trace) m_trace->scanDone();
        emit scanDone();
    }
}

// Puts the counts into one line, for example "1,200 voices in 40 files (900 sounds)" in an English
// locale, where %L adds the separators. Files without voices and unreadable ones are named when
// there are some, and while the scan runs the line starts with how many files have been read.
void LibraryWindow::showProgress() {
    const LibraryIndex& index = m_model->library();
    auto count = [](std::size_t n, const char* one, const char* many) {
        return QString("%L1 %2").arg(n).arg(n == 1 ? one : many);
    };
    QString line = count(index.size(), "voice", "voices") + " in " +
                   count(index.fileCount(), "file", "files") + " (" +
                   count(index.soundCount(), "sound", "sounds") + ")";
    if (m_progress.filesWithout > 0)
        line += "; " + count(m_progress.filesWithout, "file", "files") + " without DX7 voices";
    if (m_progress.unreadable > 0) line += "; " + count(m_progress.unreadable, "file", "files") + " unreadable";
    if (!m_progress.finished)
        line = QString("Reading: %L1 of %L2 files; ").arg(m_progress.filesRead).arg(m_progress.filesFound) + line;
    m_progressLine->setText(line);
}

void LibraryWindow::refilter() {
    // The voice shown stays picked when it still matches; nothing is sent for it again.
    const QModelIndex current = m_list->currentIndex();
    // Remembered by index row and not by table row: the filter moves a voice to another table row,
    // but its place in the library stays.
    const std::optional<std::uint32_t> was =
        current.isValid() ? std::optional(m_model->indexRow(current.row())) : std::nullopt;
    {
        // Without the blocker, restoring the current row would count as a new pick and send the
        // voice again on every letter typed.
        const QSignalBlocker quiet(m_list->selectionModel());
        m_model->setFilter(m_search->text(), m_onePerSound->isChecked());
        if (was) {
            const int row = m_model->rowOf(*was);
            // A voice that no longer matches is not replaced by another pick, so narrowing the
            // search does not send the synthesizer something unasked for.
            if (row >= 0) {
                m_list->selectionModel()->setCurrentIndex(
                    m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    }
    // The view also learns of selection changes through the signals blocked above, so it has to be
    // told to draw the highlight anew.
    m_list->viewport()->update();
}

// Shows the voice under the cursor and, with a port open and the box ticked, hands it on to be
// heard. The index row goes along so that the sent callback can name the voice later, when the
// cursor may be elsewhere.
void LibraryWindow::rowPicked() {
    const QModelIndex current = m_list->currentIndex();
    // The current row can become invalid, as when the list is emptied; there is then no voice to
    // look up.
    if (!current.isValid()) return;
    const std::uint32_t row = m_model->indexRow(current.row());
    const LibraryVoice& v = m_model->library().voice(row);
    const LibraryFile& file = m_model->library().file(v.file);
    m_picture->showVoice(v.voice, v.number, QFile::decodeName(file.shownPath.c_str()));
    if (m_sendOnSelect->isChecked() && m_port.isOpen()) {
        m_audition->pick({v.voice, m_channel->currentIndex() + 1, m_playNote->isChecked(), row});
    }
}

int LibraryWindow::currentSlot() const {
    const QModelIndex current = m_bankView->currentIndex();
    // Falls back to the first slot when none is current, so callers get a slot number that exists.
    return current.isValid() ? current.row() : 0;
}

// The common end of the window's own changes to the bank: the rows are redrawn, the cursor goes to
// the slot concerned, and title and undo state follow. The clamp keeps the cursor within slots 0
// to 31.
void LibraryWindow::bankChanged(int slot) {
    m_bankModel->changed();
    m_bankView->setCurrentIndex(m_bankModel->index(std::clamp(slot, 0, BankEdit::kSlots - 1)));
    updateTitle();
}

void LibraryWindow::addSelectionToBank() {
    std::vector<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
    // The row with the cursor stands in when nothing is selected, since the two are separate in
    // Qt.
    if (rows.empty() && m_list->currentIndex().isValid()) rows.push_back(m_list->currentIndex().row());
    if (rows.empty()) return setStatus("No voice picked: pick one in the list first.", true);
    // Qt gives selected rows in no promised order. Sorting the table rows before they become index
    // rows puts the voices into the bank in the order the list shows, which may differ from the
    // library's own order.
    std::sort(rows.begin(), rows.end());
    std::vector<std::uint32_t> indexRows;
    for (const int row : rows) indexRows.push_back(m_model->indexRow(row));
    std::vector<PackedVoice> voices;
    for (const std::uint32_t row : indexRows) voices.push_back(m_model->library().voice(row).voice);
    // The slots filled come back as a list, and their number can be smaller than that of the
    // voices. An empty list means that nothing was placed, so nothing is redrawn.
    const std::vector<int> filled = m_bankModel->bank().placeInFree(voices);
    if (filled.empty()) return setStatus("The bank is full: no slot holds INIT VOICE.", true);
    bankChanged(filled.front());
    // With five voices picked and three slots filled, the status says that 3 of 5 were put in.
    if (filled.size() < voices.size()) {
        setStatus(QString("The bank is full: %1 of %2 voices put in.").arg(filled.size()).arg(voices.size()), true);
    } else {
        // Slots count from 0 in the code and from 1 on the screen: filled slots 4, 5 and 6 are
        // reported as 5 to 7.
        setStatus(filled.size() == 1 ? QString("Put in slot %1.").arg(filled.front() + 1)
                                     : QString("Put in slots %1 to %2.").arg(filled.front() + 1).arg(filled.back() + 1));
    }
}

// Places dropped voices from the given slot on, whereas addSelectionToBank looks for free slots.
void LibraryWindow::dropRows(int slot, const std::vector<std::uint32_t>& rows) {
    std::vector<PackedVoice> voices;
    // The rows come from the drag's data and may no longer fit the library, for instance when a
    // new scan emptied it; those beyond its end are left out. The counts in the message below are
    // of the voices that remain.
    for (const std::uint32_t row : rows)
        if (row < m_model->library().size()) voices.push_back(m_model->library().voice(row).voice);
    const std::vector<int> filled = m_bankModel->bank().placeAt(slot, voices);
    if (filled.empty()) return;
    bankChanged(filled.front());
    if (filled.size() < voices.size())
        setStatus(QString("The bank ends at slot 32: %1 of %2 voices put in.").arg(filled.size()).arg(voices.size()), true);
}

void LibraryWindow::moveSlot(int by) {
    const int slot = currentSlot();
    // The cursor follows the slot, so that pressing the key again moves the same voice on. When
    // move refuses, nothing is redrawn.
    if (m_bankModel->bank().move(slot, by)) bankChanged(slot + by);
}

void LibraryWindow::clearSlot() {
    const int slot = currentSlot();
    m_bankModel->bank().clear(slot);
    bankChanged(slot);
}

void LibraryWindow::renameSlot() {
    // The focus goes to the pane first, so that it is there again when the editor closes, even if
    // the command came from the menu.
    m_bankView->setFocus();
    m_bankView->edit(m_bankModel->index(currentSlot()));
}

void LibraryWindow::undo() {
    // The bank itself keeps the history; when there is nothing to take back, the call returns
    // false and the display is left alone. The cursor stays on its slot.
    if (m_bankModel->bank().undo()) bankChanged(currentSlot());
}

void LibraryWindow::redo() {
    if (m_bankModel->bank().redo()) bankChanged(currentSlot());
}

void LibraryWindow::updateTitle() {
    const bool modified = m_bankModel->bank().modified();
    const QString name = m_bankPath.isEmpty() ? QStringLiteral("New bank") : QFileInfo(m_bankPath).fileName();
    m_bankTitle->setText("Bank: " + name + (modified ? " (changed)" : ""));
    // Qt replaces the [*] with its mark for a changed document when setWindowModified is true, and
    // otherwise hides it. The placeholder has to stay in the title for that call to work.
    setWindowTitle(name + "[*] - Voxtrail library");
    setWindowModified(modified);
    m_undo->setEnabled(m_bankModel->bank().canUndo());
    m_redo->setEnabled(m_bankModel->bank().canRedo());
}

// Puts another bank in the pane and returns whether it did. Both failures return before the model
// is touched, so the bank shown stays as it was. The path is set before bankChanged, because the
// title is made from it there.
bool LibraryWindow::openBank(const QString& path) {
    const std::string file = localPath(path);
    // A missing file is not an error: the pane starts with an empty bank, and the first save
    // creates the file under this name. Nothing is written until then.
    if (!QFileInfo::exists(path)) {
        // A new bank that will have this name.
        m_bankModel->setBank(BankEdit{});
        m_bankPath = QFileInfo(path).absoluteFilePath();
        bankChanged(0);
        setStatus("New bank: " + QFileInfo(path).fileName());
        return true;
    }
    const VoiceSource source = openVoiceSource(file);
    if (!source) {
        setStatus("Cannot open the bank: " + path + ": " + QString::fromStdString(readFailureText(source.file)),
                  true);
        return false;
    }
    const BankToSend bank = bankToSend(source);
    // These two outcomes give no set of 32 voices to edit. A bank that is merely not sound goes on
    // and is opened, with a notice after bankChanged.
    if (bank.outcome == BankToSend::Outcome::NoDx7Voices || bank.outcome == BankToSend::Outcome::NotOneBank) {
        setStatus("Not one bank of DX7 voices: " + path, true);
        return false;
    }
    m_bankModel->setBank(BankEdit{bank.records});
    m_bankPath = QFileInfo(path).absoluteFilePath();
    bankChanged(0);
    if (bank.outcome == BankToSend::Outcome::NotSound)
        setStatus("The bank is not sound; saving writes it as a clean bank: " + path, true);
    return true;
}

// Writes the bank and makes the path its own. Path and saved mark change after the writing has
// succeeded, so a failure leaves the bank marked as changed and still tied to its former file.
bool LibraryWindow::writeBank(const QString& path) {
    // A file the archive lists is one of the owner's banks: replaced only when they say so.
    const std::string target = localPath(path);
    const LibraryIndex& index = m_model->library();
    bool listed = false;
    // QFileInfo compares the files meant and not the spelling, so a path reached another way is
    // recognised. The search ends at the first match.
    for (std::size_t f = 0; f < index.fileCount() && !listed; ++f)
        listed = QFileInfo(QFile::decodeName(index.file(static_cast<std::uint32_t>(f)).path.c_str())) ==
                 QFileInfo(path);
    // Saving again to the bank's own file needs no question, even when the library lists it;
    // saveBank passes m_bankPath itself, so the texts are equal.
    if (listed && path != m_bankPath) {
        const QString question = QFileInfo(path).fileName() +
                                 " is a bank of the library. Replace it with this bank?";
        // Without anyone to ask, the answer is taken as No.
        if (!askUser || !askUser(question, path, true)) {
            setStatus("Not saved.");
            return false;
        }
    }
    const SysexBytes bytes = m_bankModel->bank().bankBytes();
    const WriteResult result = writeFileWhole(
        target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!result.ok()) {
        setStatus("Cannot save the bank: " + path + ": " + QString::fromStdString(writeFailureText(result)),
                  true);
        return false;
    }
    m_bankPath = QFileInfo(path).absoluteFilePath();
    // Marked before updateTitle, which reads the state to drop the "(changed)" from the title.
    m_bankModel->bank().markSaved();
    updateTitle();
    setStatus("Saved " + path);
    return true;
}

bool LibraryWindow::saveBank() {
    if (m_bankPath.isEmpty()) return saveBankAs();
    return writeBank(m_bankPath);
}

// The path comes from askSavePath when one is set and from the file dialog otherwise. An empty
// path means that the user gave up, and then nothing is written and the status stays.
bool LibraryWindow::saveBankAs() {
    const QString suggested = m_bankPath.isEmpty() ? QStringLiteral("bank.syx") : m_bankPath;
    const QString path = askSavePath ? askSavePath(suggested)
                                     : QFileDialog::getSaveFileName(this, "Save the bank as", suggested,
                                                                    "DX7 banks (*.syx)");
    if (path.isEmpty()) return false;
    return writeBank(path);
}

// Sends the 32 slots as they are in the pane, saved or not. The checks and the question come
// first, and the port is taken from the hearing after the user has agreed, so a refusal leaves
// everything running. The transfer goes on in the worker, and finishBankSend ends it.
void LibraryWindow::sendBank() {
    if (m_sendingBank) return;
    if (!m_port.isOpen()) return setStatus("No MIDI port is open: pick one first.", true);
    const SysexBytes bytes = m_bankModel->bank().bankBytes();
    PreparedSend send = prepareBankSend(bytes, m_channel->currentIndex() + 1);
    if (!send.ready()) return setStatus("The bank is not sound: not sent.", true);
    const QString name = m_bankPath.isEmpty() ? QStringLiteral("the new bank") : QFileInfo(m_bankPath).fileName();
    const QString question = wholeBankQuestion(name, send.request.channel);
    QStringList findings;
    // What the check found goes into the box's details, one finding a line, for the user to weigh
    // before agreeing.
    for (const FileFinding& f : send.bank.check.findings) findings << findingInWords(f);
    if (!askUser || !askUser(question, findings.join('\n'), true)) return setStatus("Not sent.");
    // The bank goes out through the port alone: the hearing lets it go meanwhile.
    m_audition->setConnection(nullptr);
    // While this is set, refreshPorts and pickPort do nothing, so the connection the worker is
    // using is not closed or exchanged under it.
    m_sendingBank = true;
    setStatus("Sending the bank...");
    SendWorker::Callbacks callbacks;
    callbacks.onFinished = [this](const SendOutcome& outcome) {
        // The worker cannot be waited for from within its own callback; the queued call lets the
        // window's thread do that.
        QMetaObject::invokeMethod(this, [this, outcome] { finishBankSend(outcome); }, Qt::QueuedConnection);
    };
    // If the worker does not start, no finished call will come, so the flag and the hearing's
    // connection are put back here.
    if (!m_bankSend->start(std::move(send), m_sender, m_port.connection(), std::move(callbacks))) {
        m_sendingBank = false;
        m_audition->setConnection(m_port.connection());
    }
}

void LibraryWindow::finishBankSend(const SendOutcome& outcome) {
    // closeEvent ends a transfer by calling this directly, and the worker's own queued call may
    // still come afterwards. It finds the flag cleared and does nothing.
    if (!m_sendingBank) return;
    // The worker has to be through with the connection before the hearing gets it back below.
    m_bankSend->wait();
    m_sendingBank = false;
    m_audition->setConnection(m_port.connection());
    if (outcome.sent()) {
        setStatus("Sent the bank.");
    } else if (outcome.result == TransferOutcome::Result::Stopped) {
        setStatus("Stopped: the bank was not sent whole.", true);
    } else {
        setStatus("The bank was not sent whole: " + QString::fromStdString(midiFailureText(outcome.failure)),
                  true);
    }
}

void LibraryWindow::refreshPorts() {
    if (m_sendingBank) return;
    // Listing the ports anew may affect the open one, so the hearing lets go of the connection
    // first and gets it back below if the port is still open.
    m_audition->setConnection(nullptr);
    const std::vector<std::string> names = m_port.relistOutputPorts();
    const QSignalBlocker quiet(m_portBox);
    m_portBox->clear();
    // The box then holds one sentence instead of a port. It is disabled so that the sentence
    // cannot be picked, and choosePort checks noDevices for the same reason.
    if (m_port.noDevices()) {
        m_portBox->addItem(QString::fromUtf8(kNoSoundCard.data(), static_cast<qsizetype>(kNoSoundCard.size())));
        m_portBox->setEnabled(false);
        return;
    }
    m_portBox->setEnabled(true);
    for (const std::string& name : names) m_portBox->addItem(QString::fromStdString(name));
    if (m_port.isOpen()) {
        m_portBox->setCurrentIndex(m_port.currentDevice());
        m_audition->setConnection(m_port.connection());
    } else {
        // No item is shown as chosen while no port is open; otherwise the first name would look
        // like the port in use.
        m_portBox->setCurrentIndex(-1);
    }
}

// Takes a port's name or its position in the list, counted from 0. Names are tried first, so a
// port that is really called "2" wins over the third item.
void LibraryWindow::choosePort(const QString& wanted) {
    for (int k = 0; k < m_portBox->count(); ++k) {
        if (m_portBox->itemText(k) == wanted && !m_port.noDevices()) return pickPort(k);
    }
    // Text that is empty or holds anything but digits is no position; "-1" therefore ends in the
    // message and not in the list.
    bool number = !wanted.isEmpty();
    for (const QChar c : wanted) number = number && c >= '0' && c <= '9';
    const int position = number ? wanted.toInt() : -1;
    if (!m_port.noDevices() && position >= 0 && position < m_portBox->count()) return pickPort(position);
    setStatus("No MIDI port " + wanted + ": pick one in the list.", true);
}

// Changes the port in three steps: the hearing lets the old connection go, the port is selected,
// and the new connection is handed over. When opening fails the hearing stays without one, and
// rowPicked sends nothing as long as the port is not open.
void LibraryWindow::pickPort(int position) {
    if (m_sendingBank) return;
    m_audition->setConnection(nullptr);
    const PortSelection selection = m_port.selectPort(position);
    {
        const QSignalBlocker quiet(m_portBox);
        m_portBox->setCurrentIndex(position);
    }
    if (!selection.opened()) {
        setStatus("Cannot open the MIDI port: " +
                      QString::fromStdString(portOpenFailureText(selection.failure, m_port.currentName())),
                  true);
        return;
    }
    m_audition->setConnection(m_port.connection());
    m_sendOnSelect->setEnabled(true);
    // Once a port is chosen, picking a voice sends it, unless the user said otherwise.
    if (!m_portEverOpened) m_sendOnSelect->setChecked(true);
    m_portEverOpened = true;
    setStatus("Voices picked go to " + m_portBox->itemText(position) + ".");
}

// Measures the picked voice against the first copy of every sound in the whole library, not just
// the rows shown, and lists the nearest in place of the search results. The list returns to the
// names when the search text changes or Escape is pressed.
void LibraryWindow::showSimilar() {
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) return setStatus("No voice picked: pick one in the list first.", true);
    const std::uint32_t from = m_model->indexRow(current.row());
    const LibraryIndex& index = m_model->library();
    const DistanceFrom distance(index.voice(from).voice);
    // Each sound once, its first copy: the nearest sounds, nearest first.
    struct Near {
        std::int64_t parts;
        int changes;
        std::uint32_t row;
    };
    std::vector<Near> nearest;
    for (std::size_t row = 0; row < index.size(); ++row) {
        const LibraryVoice& v = index.voice(row);
        if (!v.firstOfSound) continue;
        const VoiceDistance d = distance.to(v.voice);
        nearest.push_back({d.parts, d.changes, static_cast<std::uint32_t>(row)});
    }
    // The picked voice's own sound is among those measured and takes the first place or shares it,
    // so 51 rows give 50 others. A library of 10 sounds gives 10 rows.
    const std::size_t kept = std::min<std::size_t>(nearest.size(), kSimilarListed + 1);
    // Only the part that is kept gets sorted, which is much less work than ordering a large
    // library. Equal distances are ordered by the number of changes and then by index row, so the
    // same voice gives the same list each time.
    std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(kept), nearest.end(),
                      [](const Near& a, const Near& b) {
                          return std::tie(a.parts, a.changes, a.row) < std::tie(b.parts, b.changes, b.row);
                      });
    nearest.resize(kept);
    std::vector<std::uint32_t> rows;
    std::vector<double> distances;
    for (const Near& n : nearest) {
        rows.push_back(n.row);
        // The distance is kept in whole parts for exact comparison and becomes a fraction just for
        // display: half of kDistanceParts gives 0.5.
        distances.push_back(static_cast<double>(n.parts) / kDistanceParts);
    }
    {
        // The cursor moves to the voice that was already picked, or to its sound's first copy, so
        // it is not sent again.
        const QSignalBlocker quiet(m_list->selectionModel());
        m_model->showRows(std::move(rows), std::move(distances));
        // A voice that is a later copy of its sound is not in this list itself. The top row stands
        // in for it; the list has one, since the picked voice's sound has a first copy in the
        // library.
        const int row = m_model->rowOf(index.voice(from).firstOfSound ? from : m_model->indexRow(0));
        if (row >= 0)
            m_list->selectionModel()->setCurrentIndex(
                m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    setStatus("The voices nearest " + libraryNameText(index.voice(from).voice).trimmed() +
              " (one of each sound); typing in the search field lists by name again.");
}

void LibraryWindow::countNearCopies(bool on) {
    // Also reached from arrived, not just from the menu. Setting the mark does not trigger the
    // action, so this does not call itself.
    m_countNear->setChecked(on);
    if (!on) {
        // A count under way is waited for before the column goes back to exact copies. Its result
        // may already be queued by then; the check mark, now off, makes that call drop it.
        m_nearCount.wait();
        m_model->setNearCounts({});
        return;
    }
    // The counts belong to index rows and would not cover those still to come. The mark stays set,
    // and arrived starts the counting after the last batch.
    if (!m_scanFinished) {
        setStatus("Near copies are counted once every file is read.");
        return;
    }
    setStatus("Counting near copies...");
    const int scan = m_scanNumber;
    m_nearCount.start(m_model->library(), kNearChanges, [this, scan](std::vector<std::uint32_t> counts) {
        auto shared = std::make_shared<std::vector<std::uint32_t>>(std::move(counts));
        QMetaObject::invokeMethod(this, [this, scan, shared] {
            // A new scan since the start means that the same row numbers now stand for other
            // voices, so the old counts would be put beside the wrong names.
            if (scan != m_scanNumber || !m_countNear->isChecked()) return;
            m_model->setNearCounts(std::move(*shared));
            setStatus(QString("The copies column counts the voices at most %1 parameters apart, through one another.")
                          .arg(kNearChanges));
        }, Qt::QueuedConnection);
    });
}

// Goes round the three panes in either direction. If none of them has the focus, the search field
// is taken as the starting point.
void LibraryWindow::focusPane(int step) {
    QWidget* panes[] = {m_search, m_list, m_bankView};
    int at = 0;
    // The focus may be in a child, such as the editor of a slot's name, and that counts as being
    // in its pane.
    for (int k = 0; k < 3; ++k)
        if (panes[k]->hasFocus() || panes[k]->isAncestorOf(QApplication::focusWidget())) at = k;
    // The added 3 keeps the remainder from going negative: from the search field, pane 0, one step
    // back is (0 - 1 + 3) % 3 = 2, the bank.
    QWidget* next = panes[(at + step + 3) % 3];
    next->setFocus(Qt::OtherFocusReason);
    // Coming to a list without a cursor picks its first row, so the arrow keys work at once. This
    // is a real pick: the voice is shown and, if sending is on, heard.
    if (next == m_list && !m_list->currentIndex().isValid() && m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0, 0));
}

// Returning true keeps the key from the widget it was meant for. What is not handled here goes on
// to the base class, and the trace merely looks on.
bool LibraryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            focusPane(+1);
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (m_trace && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) m_trace->listKeyPressed();
        // Up on the first row leads back to the search field, the counterpart of Down there.
        // Without a current row the index gives -1, so the key then stays with the list.
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier &&
            m_list->currentIndex().row() == 0) {
            m_search->setFocus();
            return true;
        }
        // Escape has this meaning while the similar voices are listed; at other times it passes
        // through.
        if (key->key() == Qt::Key_Escape && m_model->showingChosenRows()) {
            refilter();
            return true;
        }
    }
    // The filter sees the paint event before the viewport has painted. A timer of zero length runs
    // once the event loop is reached again, when the rows have been drawn.
    if (m_trace && watched == m_list->viewport() && event->type() == QEvent::Paint)
        QTimer::singleShot(0, this, [this] {
            if (m_trace) m_trace->listPainted();
        });
    return QMainWindow::eventFilter(watched, event);
}

// For closing when nobody can be asked. Unsaved changes are lost, so they are at least mentioned
// on the error output. The flag has to be set before close, which calls closeEvent at once.
void LibraryWindow::closeWithoutAsking() {
    if (m_bankModel->bank().modified())
        std::fprintf(stderr, "voxtrail: the library's bank had changes that were not saved\n");
    m_closeWithoutAsking = true;
    close();
}

// Asks first, so that a refusal leaves the scan, the transfer and the port untouched. After that
// the workers end before the port they use is closed. The window object itself lives on after
// closing, so this cannot be left to the destructor.
void LibraryWindow::closeEvent(QCloseEvent* event) {
    if (m_bankModel->bank().modified() && !m_closeWithoutAsking) {
        const QString question = "The bank has changes that are not saved. Close the library and lose them?";
        if (!askUser || !askUser(question, {}, true)) {
            event->ignore();
            return;
        }
    }
    if (m_startedScan) m_startedScan->stop();
    m_scan.stop();
    if (m_sendingBank) {
        m_bankSend->stop();
        // The worker's own report would arrive through the event loop, too late for closing the
        // port below, so the transfer is ended here with an empty outcome.
        finishBankSend(SendOutcome{});
    }
    // This has to follow finishBankSend, which gives the hearing its connection back; the port is
    // closed once nobody holds it.
    m_audition->setConnection(nullptr);
    m_port.closePort();
    event->accept();
}

void LibraryWindow::setStatus(const QString& text, bool failure) {
    m_status->setText(text);
    QPalette palette = m_status->palette();
    // The colour is set for ordinary messages too, taken from the application's palette, because
    // the red of an earlier failure would otherwise stay.
    palette.setColor(QPalette::WindowText, failure ? QColor(200, 0, 0) : QApplication::palette().color(QPalette::WindowText));
    m_status->setPalette(palette);
}

QString LibraryWindow::statusText() const {
    return m_status->text();
}

}  // namespace voxtrail
