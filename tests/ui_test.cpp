// The main window driven headless with QTest: start state, browsing and listing, the
// patch, port and report choices, whole sends against the recording MIDI service with
// a fake clock, and every send failure.
#include "TestFiles.h"

#include <QStyle>
#include <QStyleOptionComboBox>
#include "VoiceFixtures.h"

#include "BankMarks.h"
#include "FileIconProvider.h"
#include "FrontWords.h"
#include "MidiPort.h"
#include "NameOrder.h"
#include "ReceiveWindow.h"
#include "RecordingInputService.h"
#include "RecordingOutputService.h"
#include "TransmissionSequence.h"
#include "Unit1.h"
#include "VoiceDump.h"
#include "VoiceReport.h"
#include "VoiceWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <QMouseEvent>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace voxtrail {
namespace {

using test::TempDir;

// One QApplication for the whole binary, made once the test run starts.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The offscreen platform cannot raise or grab for the drop-down lists; that is expected.
        qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (message.startsWith("This plugin does not support")) return;
                qt_message_output(type, context, message);
            });
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[8] = "ui_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

// Time that moves only when the send sleeps. The send runs on a thread of its own; a
// test can hold it in its first sleep (gate) to act on the window meanwhile.
struct FakeTime {
    std::mutex mutex;
    std::condition_variable changed;
    SendClock::TimePoint now{std::chrono::milliseconds(1'000'400)};
    int sleeps = 0;
    bool gate = false;     // hold the next sleep until released or woken
    SendClock::TimePoint holdFrom{};  // ... once the time has come this far
    bool holding = false;  // a sleep is being held
    bool woken = false;

    void reset() {
        std::lock_guard lock(mutex);
        now = SendClock::TimePoint(std::chrono::milliseconds(1'000'400));
        sleeps = 0;
        holdFrom = {};
        gate = holding = woken = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        gate = false;
        changed.notify_all();
    }
    bool isHolding() {
        std::lock_guard lock(mutex);
        return holding;
    }
    int sleepCount() {
        std::lock_guard lock(mutex);
        return sleeps;
    }
};

class FakeClock : public SendClock {
public:
    explicit FakeClock(FakeTime& time) : m_time(time) {}
    TimePoint now() override {
        std::lock_guard lock(m_time.mutex);
        return m_time.now;
    }
    void sleepUntil(TimePoint moment) override {
        std::unique_lock lock(m_time.mutex);
        ++m_time.sleeps;
        if (m_time.gate && m_time.now >= m_time.holdFrom) {
            m_time.holding = true;
            m_time.changed.wait(lock, [this] { return !m_time.gate || m_time.woken; });
            m_time.holding = false;
        }
        if (std::exchange(m_time.woken, false)) return;  // a stop: time stands still
        m_time.now = std::max(m_time.now, moment);
    }
    void wake() override {
        std::lock_guard lock(m_time.mutex);
        m_time.woken = true;
        m_time.changed.notify_all();
    }

private:
    FakeTime& m_time;
};

PackedVoice numberedVoice(int k) {
    PackedVoice v;
    // Every byte differs from voice to voice, so a wrong fetch cannot pass.
    for (std::size_t i = 0; i < v.bytes.size(); ++i)
        v.bytes[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(k) * 13) & 0x7F);
    test::setName(v, "VOICE " + std::string(k < 10 ? "0" : "") + std::to_string(k));
    return v;
}

// Voice 5 is the worked voice whose report is known line by line.
PackedVoice bankVoice(int k) {
    return k == 5 ? test::workedVoice() : numberedVoice(k);
}

test::Bytes bankBytes() {
    test::Bytes bytes = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    for (int k = 1; k <= kVoicesPerBank; ++k) {
        const PackedVoice v = bankVoice(k);
        bytes.insert(bytes.end(), v.bytes.begin(), v.bytes.end());
    }
    unsigned sum = 0;
    for (std::size_t i = 6; i < bytes.size(); ++i) sum += bytes[i];
    bytes.push_back(static_cast<std::uint8_t>((0x80 - (sum & 0x7F)) & 0x7F));  // a sound bank
    bytes.push_back(0xF7);
    return bytes;
}

QString qpath(const std::filesystem::path& path) {
    return QFile::decodeName(path.string().c_str());
}

class GuiWindowTest : public testing::Test {
public:
    void SetUp() override {
        m_previousFolder = QDir::currentPath();
        test::writeBytes(m_dir / "bank.syx", bankBytes());
        ASSERT_TRUE(QDir::setCurrent(qpath(m_dir.path())));
    }
    void TearDown() override {
        m_form.reset();
        QDir::setCurrent(m_previousFolder);
    }

    void open(std::vector<std::string> devices = {"Synth A", "Synth B"}) {
        m_service = std::make_unique<RecordingOutputService>(std::move(devices));
        m_form = std::make_unique<TForm1>(*m_service, [this]() -> std::unique_ptr<SendClock> {
            return std::make_unique<FakeClock>(m_time);
        });
        m_form->setLateClickGuard(0);  // sends follow one another at once here
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_form->hasStarted(); }));
    }

    template <typename T>
    T* control(const char* name) const {
        T* widget = m_form->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QComboBox* patchBox() const { return control<QComboBox>("Patch_Num"); }
    QLabel* label1() const { return control<QLabel>("Label1"); }
    QListView* fileList() const { return control<QListView>("FileListBox1"); }

    QStringList items(const QComboBox* box) const {
        QStringList list;
        for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
        return list;
    }

    // The file list once the file system model has read the folder.
    QStringList shownFiles(int expectedCount) const {
        QListView* view = fileList();
        auto names = [view] {
            QStringList list;
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                list << view->model()->index(row, 0, view->rootIndex()).data().toString();
            return list;
        };
        // A list showing a folder: for a moment after a folder is shown, the sorted view may
        // not know its row yet, and the list then shows the model's top level ("/").
        static_cast<void>(QTest::qWaitFor(
            [&] { return view->rootIndex().isValid() && names().size() == expectedCount; },
            5000));
        QStringList list = names();
        list.sort();
        return list;
    }

    void clickFile(const QString& name) {
        QListView* view = fileList();
        QModelIndex found;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                    if (index.data().toString() == name) found = index;
                }
                return found.isValid();
            },
            5000))
            << name.toStdString();
        view->scrollTo(found);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
    }

    // A pick from a box's drop-down list, as the mouse or the Enter key makes it.
    void pick(QComboBox* box, int position) {
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        list->setCurrentIndex(list->model()->index(position, 0));
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, 2000));
    }

    // Presses the button and waits for the send to end.
    void send() {
        press();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_form->isSending(); }, 10000))
            << "the send did not end";
    }
    void press() { QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton); }

    // Mouse clicks and keys through the event queue, as a window system delivers them.
    static void postClick(QWidget* widget, QPoint at) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(
                widget, new QMouseEvent(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        }
    }
    static void postKey(QWidget* widget, Qt::Key key) {
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }
    void waitForHeldSend() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_time.isHolding(); }, 5000))
            << "the send did not reach a wait";
    }

    // Picks port 0, ticks the report box, lists the bank and picks patch position.
    void prepareSend(int position) {
        pick(control<QComboBox>("Select_MIDI_Port"), 0);
        control<QCheckBox>("CheckBox1")->setChecked(true);
        clickFile("bank.syx");
        pick(patchBox(), position);
    }

    std::string bankPath() const { return (m_dir.path() / "bank.syx").string(); }

    // What the core writes and sends for these sends in a row, with the report of the last.
    struct CoreSends {
        std::string lastReport;
        std::vector<std::vector<std::uint8_t>> messages;
    };
    CoreSends core(const std::vector<std::pair<int, int>>& headerAndPatch) const {
        VoiceSender sender;
        CoreSends result;
        for (auto [header, patch] : headerAndPatch) {
            VoiceReport report;
            report.header(bankPath(), header);
            for (const ParameterChange& m :
                 messagesOf(sender.walkVoice(bankVoice(patch), &report))) {
                const MessageBytes bytes = m.bytes();
                result.messages.emplace_back(bytes.begin(), bytes.end());
            }
            result.lastReport = report.text();
        }
        return result;
    }

    int sentCount() const { return static_cast<int>(m_service->sentMessages().size()); }

    void expectStatus(const QString& text, const QColor& colour) const {
        QLabel* label = label1();
        // The designed words first; a reason may follow them.
        EXPECT_TRUE(label->text().startsWith(text)) << label->text().toStdString();
        EXPECT_EQ(label->palette().color(QPalette::Window), colour);
        EXPECT_TRUE(label->autoFillBackground());
        // Readable: the whole text fits in the label, and the label in the window.
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_LE(needed, label->height()) << text.toStdString();
        EXPECT_GT(label->y(), control<QWidget>("Button1")->geometry().bottom());
        if (!label->wordWrap()) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width());
        }
        EXPECT_TRUE(m_form->rect().contains(label->geometry())) << text.toStdString();
    }

    TempDir m_dir;
    QString m_previousFolder;
    FakeTime m_time;
    std::unique_ptr<RecordingOutputService> m_service;
    std::unique_ptr<TForm1> m_form;
};

// The window is drawn before the MIDI system is asked for its ports: a slow MIDI server
// must not hold back the first frame.
TEST_F(GuiWindowTest, FirstFrameComesBeforeThePortsAreRead) {
    m_service = std::make_unique<RecordingOutputService>(std::vector<std::string>{"Synth A"});
    m_form = std::make_unique<TForm1>(*m_service, [this]() -> std::unique_ptr<SendClock> {
        return std::make_unique<FakeClock>(m_time);
    });
    int portsAtFirstPaint = -1;
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && onPaint) std::exchange(onPaint, nullptr)();
            return false;
        }
    } watch;
    watch.onPaint = [&] { portsAtFirstPaint = control<QComboBox>("Select_MIDI_Port")->count(); };
    m_form->installEventFilter(&watch);
    m_form->show();
    EXPECT_FALSE(m_form->hasStarted());
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_form->hasStarted(); }));
    EXPECT_EQ(portsAtFirstPaint, 0);
    EXPECT_EQ(control<QComboBox>("Select_MIDI_Port")->count(), 1);
    EXPECT_EQ(shownFiles(1), QStringList{"bank.syx"});
    m_form->removeEventFilter(&watch);
}

TEST_F(GuiWindowTest, StartsWithTheDesignedControlsAndNothingChosen) {
    const struct {
        std::vector<std::string> devices;
        QStringList ports;
        QString portText;
    } cases[] = {
        {{"Synth A", "Synth B"}, {"Synth A", "Synth B"}, "Select_MIDI_Port"},
        {{}, {}, "No sound card detected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portText.toStdString());
        open(c.devices);
        EXPECT_EQ(m_form->windowTitle(), "Voxtrail");
        EXPECT_EQ(m_form->size(), QSize(599, 323));
        EXPECT_EQ(m_form->deviceCount, static_cast<int>(c.devices.size()));
        EXPECT_EQ(m_form->patchNumber, 0);
        EXPECT_EQ(m_form->reportEnabled, 0);

        QComboBox* ports = control<QComboBox>("Select_MIDI_Port");
        EXPECT_EQ(items(ports), c.ports);
        EXPECT_EQ(ports->currentIndex(), -1);
        EXPECT_EQ(ports->currentText(), c.portText);
        EXPECT_EQ(m_service->openConnections(), 0);

        QStringList numbers;
        for (int k = 1; k <= 32; ++k) numbers << QString::number(k);
        EXPECT_EQ(items(patchBox()), numbers);
        EXPECT_EQ(patchBox()->currentIndex(), -1);
        EXPECT_EQ(patchBox()->currentText(), "Patch_Name");

        EXPECT_FALSE(control<QCheckBox>("CheckBox1")->isChecked());
        EXPECT_EQ(control<QLineEdit>("Outfile")->text(), "Outfile");
        expectStatus(" ", QApplication::palette().color(QPalette::Button));
        EXPECT_EQ(control<QComboBox>("FilterComboBox1")->currentText(), "All files (*.*)");
        EXPECT_FALSE(control<QProgressBar>("SendProgress")->isVisible());
        EXPECT_EQ(m_form->shownFolder(), qpath(m_dir.path()));
        EXPECT_EQ(shownFiles(1), QStringList{"bank.syx"});
    }
}

TEST_F(GuiWindowTest, F1ShowsTheVersionInAnAboutBoxAndLeavesTheControlsAlone) {
    open();
    const int controls = static_cast<int>(m_form->findChildren<QWidget*>().size());
    QTest::keyClick(m_form.get(), Qt::Key_F1);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = m_form->findChild<QMessageBox*>("aboutBox")) != nullptr; }));
    EXPECT_EQ(box->text(), "Voxtrail " VOXTRAIL_VERSION);
    EXPECT_EQ(m_form->windowTitle(), "Voxtrail");
    box->accept();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_form->findChild<QMessageBox*>("aboutBox") == nullptr; }));
    EXPECT_EQ(m_form->findChildren<QWidget*>().size(), controls);
}

TEST_F(GuiWindowTest, ControlsSitWhereDesignedAndThePanelsFollowTheWindow) {
    open();
    // Labels and the check box get the room their text needs in Qt's default font,
    // which is larger than the design's; the rest keeps the designed size.
    const struct {
        const char* name;
        QRect geometry;
        QString text;
        bool growsToText;
    } controls[] = {
        {"Panel1", {0, 0, 599, 40}, {}, false},
        {"DriveComboBox1", {8, 8, 220, 19}, {}, false},
        {"FilterComboBox1", {255, 8, 220, 21}, "All files (*.*)", false},
        {"DirectoryListBox1", {1, 1, 200, 281}, {}, false},
        {"FileListBox1", {201, 1, 200, 281}, {}, false},
        {"MIDI_Port", {456, 48, 60, 13}, "MIDI_Port", true},
        {"Select_MIDI_Port", {424, 64, 145, 21}, "Select_MIDI_Port", false},
        {"Patch_Number", {456, 104, 62, 13}, "Patch_Name", true},
        {"Patch_Num", {424, 120, 145, 21}, "Patch_Name", false},
        {"CheckBox1", {432, 168, 120, 17}, "Write_Output_File", true},
        {"Outfile", {424, 200, 145, 21}, "Outfile", false},
        {"Button1", {440, 240, 105, 25}, "Send Midi Sysex", false},
        {"Label1", {464, 280, 57, 13}, " ", true},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = control<QWidget>(c.name);
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        const QSize size =
            c.growsToText ? c.geometry.size().expandedTo(widget->sizeHint()) : c.geometry.size();
        EXPECT_EQ(widget->size(), size);
        if (c.text.isNull()) continue;
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
            EXPECT_EQ(box->currentText(), c.text);
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), c.text);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(edit->text(), c.text);
        }
    }
    EXPECT_EQ(control<QWidget>("FileListBox1")->parentWidget()->geometry(), QRect(0, 40, 409, 283));

    m_form->resize(800, 500);
    EXPECT_EQ(control<QWidget>("Panel1")->geometry(), QRect(0, 0, 800, 40));
    EXPECT_EQ(control<QWidget>("FileListBox1")->parentWidget()->geometry(), QRect(0, 40, 409, 460));
    EXPECT_EQ(control<QWidget>("DirectoryListBox1")->geometry(), QRect(1, 1, 200, 458));
    EXPECT_EQ(control<QWidget>("Button1")->geometry(), QRect(440, 240, 105, 25));

    // Tab order: the panels' controls first, then the right-hand column top to bottom.
    const QStringList order = {"DriveComboBox1", "FilterComboBox1",  "DirectoryListBox1",
                               "FileListBox1",   "Select_MIDI_Port", "Patch_Num",
                               "CheckBox1",      "Outfile",          "Button1"};
    QStringList chain;
    QWidget* widget = control<QWidget>("DriveComboBox1");
    for (int i = 0; i < order.size(); ++i) {
        chain << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty() ||
               widget->objectName().startsWith("qt_"))
            widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(chain, order);
}

TEST_F(GuiWindowTest, ListingABankReplacesTheEntriesWithoutSelectingOne) {
    test::Bytes second(4102, 0x20);  // ten blanks for every name
    test::writeBytes(m_dir / "blank.syx", second);
    open();
    QStringList names;
    for (int k = 1; k <= 32; ++k)
        names << " " + QString::fromLatin1(
                           reinterpret_cast<const char*>(&bankVoice(k).bytes[kNameOffset]),
                           kNameLength);

    const struct {
        const char* file;
        QStringList entries;
    } picks[] = {
        {"bank.syx", names},
        {"bank.syx", names},  // a second pick does not grow the list
        {"blank.syx", QStringList(32, QString(11, ' '))},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.file);
        clickFile(p.file);
        EXPECT_EQ(m_form->bankPath(), qpath(m_dir / p.file));
        EXPECT_EQ(items(patchBox()), p.entries);
        EXPECT_EQ(patchBox()->currentIndex(), -1);
        EXPECT_EQ(patchBox()->currentText(), "Patch_Name");
        EXPECT_EQ(m_form->patchNumber, 0);
    }
}

TEST_F(GuiWindowTest, PatchPickCheckBoxAndTyping) {
    open();
    QLabel* label = label1();
    label->setText("Ready");  // as a send leaves it

    pick(patchBox(), 4);
    EXPECT_EQ(m_form->patchNumber, 5);
    expectStatus(" ", QApplication::palette().color(QPalette::Button));

    // Typing in the edit fields runs no handler.
    label->setText("Ready");
    QTest::keyClicks(patchBox()->lineEdit(), "12");
    QTest::keyClicks(control<QLineEdit>("Outfile"), "x");
    EXPECT_EQ(m_form->patchNumber, 5);
    EXPECT_EQ(patchBox()->currentIndex(), 4);
    EXPECT_EQ(label->text(), "Ready");

    QCheckBox* box = control<QCheckBox>("CheckBox1");
    for (int expected : {1, 0, 1}) {
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(m_form->reportEnabled, expected);
    }
}

TEST_F(GuiWindowTest, PortPicksOpenTheDeviceAndClosingTheWindowClosesIt) {
    open();
    QComboBox* ports = control<QComboBox>("Select_MIDI_Port");
    pick(ports, 1);
    pick(ports, 0);
    EXPECT_EQ(m_service->openConnections(), 1);
    // Closing the only window ends the event loop with status 0, as the program does.
    QTimer::singleShot(0, m_form.get(), &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(m_service->openConnections(), 0);
    using Kind = RecordingOutputService::Event::Kind;
    std::vector<std::pair<Kind, int>> events;
    for (const auto& e : m_service->events()) events.emplace_back(e.kind, e.device);
    const std::vector<std::pair<Kind, int>> expected = {
        {Kind::Opened, 1}, {Kind::Closed, 1}, {Kind::Opened, 0}, {Kind::Closed, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(GuiWindowTest, WholeSendWritesTheReportAndTheMessages) {
    open();
    prepareSend(4);
    QProgressBar* progress = control<QProgressBar>("SendProgress");
    m_time.gate = true;
    press();
    waitForHeldSend();
    // During the send: the progress shows, the button stops, the status is cleared.
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(control<QPushButton>("Button1")->text(), "Stop");
    EXPECT_EQ(label1()->text(), " ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() == 31; }, 2000));
    m_time.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_form->isSending(); }, 10000));
    EXPECT_EQ(control<QPushButton>("Button1")->text(), "Send Midi Sysex");

    const CoreSends expected = core({{5, 5}});
    EXPECT_EQ(m_service->sentMessages(), expected.messages);
    ASSERT_EQ(sentCount(), 155);
    // The worked voice's report, under this bank's header.
    const std::string& worked = test::kWorkedReport;
    const std::string report = test::readText(m_dir / "Outfile");
    EXPECT_EQ(report, "BANK NAME=" + bankPath() + "  PATCH NUMBER=5  NAME=TEST VOICE" +
                          worked.substr(worked.find("\r\n")));
    EXPECT_EQ(report, expected.lastReport);

    EXPECT_GT(m_time.sleepCount(), 0);
    EXPECT_FALSE(progress->isVisible());
    expectStatus("Ready", QColor(0, 128, 0));
    EXPECT_EQ(m_form->patchNumber, 5);
}

TEST_F(GuiWindowTest, TwoSendsInARowCarryTheLabelsOver) {
    open();
    prepareSend(4);
    send();
    pick(patchBox(), 6);
    send();
    const std::string secondReport = test::readText(m_dir / "Outfile");
    send();  // no new pick: the same voice again, and "Ready" stays

    const CoreSends expected = core({{5, 5}, {7, 7}});
    EXPECT_EQ(secondReport, expected.lastReport);
    EXPECT_EQ(test::readText(m_dir / "Outfile"), core({{5, 5}, {7, 7}, {7, 7}}).lastReport);
    std::vector<std::vector<std::uint8_t>> messages = expected.messages;
    const CoreSends third = core({{7, 7}});
    messages.insert(messages.end(), third.messages.begin(), third.messages.end());
    EXPECT_EQ(m_service->sentMessages(), messages);
    expectStatus("Ready", QColor(0, 128, 0));
}

TEST_F(GuiWindowTest, SendFailuresKeepTheWindowAndSayWhy) {
    const QString cannotOpenInput = "Could not open input data file.";
    const QString cannotOpenOutput = "Could not open output data file.";
    const struct Case {
        const char* name;
        std::function<void(GuiWindowTest&)> setUp;
        QString status;
        int messages;
        bool reportWritten;
    } cases[] = {
        {"bank gone since it was listed",
         [](GuiWindowTest& t) { std::filesystem::remove(t.m_dir / "bank.syx"); }, cannotOpenInput,
         0, false},
        {"bank replaced since it was listed",
         [](GuiWindowTest& t) {
             test::Bytes other = bankBytes();
             other[6 + 4 * 128 + 118] ^= 0x01;
             test::writeBytes(t.m_dir / "new.tmp", other);
             std::filesystem::rename(t.m_dir / "new.tmp", t.m_dir / "bank.syx");
         },
         "Changed since it was listed: pick it again.", 0, false},
        {"report folder missing",
         [](GuiWindowTest& t) {
             t.control<QLineEdit>("Outfile")->setText(qpath(t.m_dir / "missing" / "report.txt"));
         },
         cannotOpenOutput, 0, false},
        {"report name empty", [](GuiWindowTest& t) { t.control<QLineEdit>("Outfile")->clear(); },
         cannotOpenOutput, 0, false},
        {"no patch picked since the listing", [](GuiWindowTest& t) { t.clickFile("bank.syx"); },
         kNoPatchSelected, 0, false},
        {"no port open",
         [](GuiWindowTest& t) {
             t.pick(t.control<QComboBox>("Select_MIDI_Port"), 1);
             t.m_service->failOpen(0, "busy");
             t.pick(t.control<QComboBox>("Select_MIDI_Port"), 0);
         },
         kNothingReached, 0, true},
        {"port refuses messages from the 101st on: the send stops there",
         [](GuiWindowTest& t) { t.m_service->refuseMessages(0, "gone", 100); },
         "Not everything reached the synthesizer: 100 of 155 messages.", 100, false},
        {"port refuses the first message",
         [](GuiWindowTest& t) { t.m_service->refuseMessages(0, "gone", 0); },
         "Nothing reached the synthesizer.", 0, false},
        {"messages lost on the way out",
         [](GuiWindowTest& t) {
             t.m_service->loseOnFinish(0, "the server did not take all messages");
         },
         "Not everything reached the synthesizer: 155 of 155 messages.", 155, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        test::writeBytes(m_dir / "Outfile", {'o', 'l', 'd'});
        m_time.reset();
        open();
        prepareSend(4);
        c.setUp(*this);
        send();

        EXPECT_TRUE(m_form->isVisible());
        expectStatus(c.status, QColor(255, 0, 0));
        EXPECT_EQ(sentCount(), c.messages);
        EXPECT_EQ(test::readText(m_dir / "Outfile"),
                  c.reportWritten ? core({{5, 5}}).lastReport : "old");
        // Nothing goes out without an open port, so nothing is paced.
        if (c.status == kNothingReached) {
            EXPECT_EQ(m_time.sleepCount(), 0);
        }
        // No temporary report is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}),
                  std::filesystem::exists(m_dir / "bank.syx") ? 2 : 1);
    }
}

// Another program deletes the listed bank while a sibling stays: the file list moves on by
// itself, but no voice of the sibling goes out in the listed bank's name.
TEST_F(GuiWindowTest, APickedBankDeletedBeforeSendSendsNothingFromAnotherFile) {
    test::writeBytes(m_dir / "zother.syx", bankBytes());
    open();
    prepareSend(4);
    std::filesystem::remove(m_dir / "bank.syx");
    // Once the list has noticed, or before: either way nothing is sent.
    static_cast<void>(QTest::qWaitFor([this] { return shownFiles(1).size() == 1; }, 3000));
    send();
    EXPECT_EQ(sentCount(), 0);
    const QString said = label1()->text();
    EXPECT_TRUE(said.startsWith("Could not open input data file.") || said == kNoPatchSelected)
        << said.toStdString();
    // The patch box follows the list: it never shows one file's names for another.
    QTest::qWait(200);
    if (m_form->bankPath().endsWith("zother.syx")) {
        EXPECT_EQ(patchBox()->currentIndex(), -1);
    }
}

// A stalled server leaves the open connection dead: the next Send opens the port again by
// its name, without the user picking it.
TEST_F(GuiWindowTest, AfterAFailedSendTheNextSendOpensThePortAgain) {
    open();
    prepareSend(4);
    m_service->breakOpenConnections("the JACK server has stopped running its clients");
    send();
    expectStatus("Nothing reached the synthesizer.", QColor(255, 0, 0));
    EXPECT_EQ(sentCount(), 0);
    send();
    expectStatus("Ready", QColor(0, 128, 0));
    EXPECT_EQ(sentCount(), kParameterCount);
    EXPECT_EQ(control<QComboBox>("Select_MIDI_Port")->currentText(), "Synth A");
}

// Every channel and way to send is readable in its box's designed space.
TEST_F(GuiWindowTest, EveryChannelAndSendAsChoiceFitsItsBox) {
    open();
    for (const char* name : {"Channel", "SendAs"}) {
        auto* box = control<QComboBox>(name);
        for (int i = 0; i < box->count(); ++i) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.currentText = box->itemText(i);
            const QSize text(box->fontMetrics().horizontalAdvance(box->itemText(i)),
                             box->fontMetrics().height());
            const QSize needed =
                box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, box);
            EXPECT_LE(needed.width(), box->width())
                << name << " " << box->itemText(i).toStdString();
        }
    }
}

TEST_F(GuiWindowTest, BareReportNameGoesToTheShownFolderNotTheCurrentOne) {
    std::filesystem::create_directories(m_dir / "banks");
    std::filesystem::rename(m_dir / "bank.syx", m_dir / "banks" / "bank.syx");
    open();
    QTreeView* folders = control<QTreeView>("DirectoryListBox1");
    auto* shown = qobject_cast<const QSortFilterProxyModel*>(folders->model());
    ASSERT_NE(shown, nullptr);
    auto* model = qobject_cast<const QFileSystemModel*>(shown->sourceModel());
    QModelIndex banks;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            banks = shown->mapFromSource(model->index(qpath(m_dir / "banks")));
            return banks.isValid() && folders->visualRect(banks).isValid();
        },
        5000));
    folders->scrollTo(banks);
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualRect(banks).center());
    EXPECT_EQ(m_form->shownFolder(), qpath(m_dir / "banks"));

    pick(control<QComboBox>("Select_MIDI_Port"), 0);
    control<QCheckBox>("CheckBox1")->setChecked(true);
    clickFile("bank.syx");
    pick(patchBox(), 4);
    send();
    expectStatus("Ready", QColor(0, 128, 0));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "banks" / "Outfile"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "Outfile"));
    EXPECT_EQ(QDir::currentPath(), qpath(m_dir.path()));
}

TEST_F(GuiWindowTest, ClicksDuringASendChangeNothingThenOrAfterwards) {
    test::writeBytes(m_dir / "other.syx", bankBytes());
    open();
    prepareSend(4);
    m_time.gate = true;
    press();
    waitForHeldSend();

    // What a user might click or type meanwhile, delivered through the event queue as
    // a window system does: another patch (a click and a key), another file, the check
    // box and the report name. Held back and replayed, they would change the next send.
    QListView* files = fileList();
    QModelIndex other;
    for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row) {
        const QModelIndex index = files->model()->index(row, 0, files->rootIndex());
        if (index.data().toString() == "other.syx") other = index;
    }
    ASSERT_TRUE(other.isValid());
    postClick(patchBox(), patchBox()->rect().center());
    postKey(patchBox(), Qt::Key_Down);
    postClick(files->viewport(), files->visualRect(other).center());
    postClick(control<QCheckBox>("CheckBox1"), QPoint(5, 5));
    postKey(control<QLineEdit>("Outfile"), Qt::Key_X);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (const char* name :
         {"DriveComboBox1", "FilterComboBox1", "DirectoryListBox1", "FileListBox1",
          "Select_MIDI_Port", "Patch_Num", "CheckBox1", "Outfile"}) {
        EXPECT_FALSE(control<QWidget>(name)->isEnabled()) << name;
    }
    m_time.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_form->isSending(); }, 10000));
    QTest::qWait(50);  // anything held back would arrive now

    EXPECT_EQ(sentCount(), 155);
    EXPECT_EQ(patchBox()->currentIndex(), 4);
    EXPECT_EQ(m_form->patchNumber, 5);
    EXPECT_EQ(m_form->bankPath(), QString::fromStdString(bankPath()));
    EXPECT_TRUE(control<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_EQ(control<QLineEdit>("Outfile")->text(), "Outfile");
    EXPECT_FALSE(m_form->isSending());
    expectStatus("Ready", QColor(0, 128, 0));
    for (const char* name :
         {"FileListBox1", "Select_MIDI_Port", "Patch_Num", "CheckBox1", "Outfile"}) {
        EXPECT_TRUE(control<QWidget>(name)->isEnabled()) << name;
    }
}

TEST_F(GuiWindowTest, StopEndsTheSendAndLeavesTheReportThenASendRunsWhole) {
    open();
    prepareSend(4);
    test::writeBytes(m_dir / "Outfile", {'o', 'l', 'd'});
    m_time.gate = true;
    press();
    waitForHeldSend();
    QPushButton* button = control<QPushButton>("Button1");
    postClick(button, button->rect().center());  // "Stop", through the queue
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_form->isSending(); }, 2000))
        << "Stop did not end the send";
    EXPECT_EQ(sentCount(), 31);
    EXPECT_EQ(test::readText(m_dir / "Outfile"), "old");
    EXPECT_EQ(button->text(), "Send Midi Sysex");
    expectStatus("Stopped: 31 of 155 messages reached the synthesizer.", QColor(255, 0, 0));

    m_time.reset();
    send();
    EXPECT_EQ(sentCount(), 31 + 155);
    EXPECT_EQ(test::readText(m_dir / "Outfile"), core({{5, 5}}).lastReport);
    expectStatus("Ready", QColor(0, 128, 0));
}

// Stop pressed in the closing wait, once all 155 messages are out, ends a whole send; a
// click that lands just after the end (meant for Stop) starts nothing.
TEST_F(GuiWindowTest, StopAfterTheLastMessageIsAWholeSendAndALateClickStartsNothing) {
    open();
    m_form->setLateClickGuard(500);
    prepareSend(4);
    test::writeBytes(m_dir / "Outfile", {'o', 'l', 'd'});
    m_time.holdFrom = SendClock::TimePoint(std::chrono::milliseconds(1'008'500));
    m_time.gate = true;
    press();
    waitForHeldSend();
    ASSERT_EQ(sentCount(), 155);
    QPushButton* button = control<QPushButton>("Button1");
    postClick(button, button->rect().center());  // "Stop"
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_form->isSending(); }, 2000));
    expectStatus("Ready", QColor(0, 128, 0));
    EXPECT_EQ(test::readText(m_dir / "Outfile"), core({{5, 5}}).lastReport);

    m_time.reset();
    press();  // within half a second of the end
    EXPECT_FALSE(m_form->isSending());
    EXPECT_EQ(sentCount(), 155);
    QTest::qWait(600);
    send();
    EXPECT_EQ(sentCount(), 2 * 155);
}

TEST_F(GuiWindowTest, ClosingDuringASendStopsItAndCloses) {
    open();
    prepareSend(4);
    m_time.gate = true;
    press();
    waitForHeldSend();
    QTimer::singleShot(0, m_form.get(), &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(sentCount(), 31);
    EXPECT_EQ(m_service->openConnections(), 0);
}

TEST_F(GuiWindowTest, StartupAndShutdownDuringASendLeaveItsConnectionAlone) {
    open();
    prepareSend(4);
    m_time.gate = true;
    press();
    waitForHeldSend();
    // Listing the ports afresh would free the connection the send is using.
    m_form->Startup();
    EXPECT_TRUE(m_form->isSending());
    EXPECT_EQ(m_service->openConnections(), 1);
    // Shutdown stops the send between two messages and waits for it before closing.
    m_form->Shutdown();
    EXPECT_EQ(m_service->openConnections(), 0);
    EXPECT_EQ(sentCount(), 31);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_form->isSending(); }, 2000));
}

TEST_F(GuiWindowTest, OpeningThePortBoxReadsThePortsAgain) {
    open({"Synth A", "Synth B"});
    QComboBox* ports = control<QComboBox>("Select_MIDI_Port");
    pick(ports, 1);
    m_service->setDeviceNames({"New C", "Synth A", "Synth B"});
    ports->showPopup();
    EXPECT_EQ(items(ports), (QStringList{"New C", "Synth A", "Synth B"}));
    // The open device stays open and picked, at its new place.
    EXPECT_EQ(ports->currentIndex(), 2);
    EXPECT_EQ(m_service->openConnections(), 1);
    ports->hidePopup();
    pick(ports, 0);
    EXPECT_EQ(m_service->openConnections(), 1);
    EXPECT_EQ(m_service->events().back().device, 0);
}

// The name order of the file lists, and the sort keys that make it fast, agree on a
// table of names that file managers order in a known way.
TEST(GuiNameOrder, NaturalOrderAndItsKeysAgree) {
    const QStringList ordered = {"",           " a",      "1",    "01a",    "2",     "9",
                                 "10",         "010b",    "100",  "a",      "A1",    "a2",
                                 "a02x",       "a10",     "bank", "bank-1", "Bank1", "bank2.syx",
                                 "BANK10.syx", "bank10a", "zz"};
    for (int i = 0; i < ordered.size(); ++i) {
        for (int j = 0; j < ordered.size(); ++j) {
            SCOPED_TRACE(ordered[i].toStdString() + " / " + ordered[j].toStdString());
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
            EXPECT_EQ(sign(compareNames(ordered[i], ordered[j])), expected);
            const int byKey =
                sign(QString::compare(nameSortKey(ordered[i]), nameSortKey(ordered[j])));
            if (byKey != 0) {
                EXPECT_EQ(byKey, expected);
            }
        }
    }
}

// The file filter's masks, as file dialogs read them.
TEST(GuiNameOrder, MasksMatchAsFileDialogsDo) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    const Case cases[] = {
        {"bank.syx", "*", true},
        {"noextension", "*", true},
        {"", "*", true},
        {"bank.syx", "*.syx", true},
        {"BANK.SYX", "*.syx", true},
        {"bank.syx.txt", "*.syx", false},
        {"syx", "*.syx", false},
        {".syx", "*.syx", true},
        {"a.syx.syx", "*.syx", true},
        {"notes.txt", "*.syx", false},
        {"bank1.syx", "bank?.syx", true},
        {"bank10.syx", "bank?.syx", false},
        {"ab", "a*b*", true},
        {"aXbYc", "a*b*c", true},
        {"aXbY", "a*b*c", false},
        {"Straße.syx", "STRASSE.syx", false},
        {"É.syx", "é.*", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches)
            << c.name << " / " << c.mask;
    }
}

TEST_F(GuiWindowTest, AReportNamedAsTheBankIsRefusedAndTheBankKept) {
    open();
    prepareSend(4);
    std::filesystem::create_directory(m_dir / "d");
    std::filesystem::create_symlink(m_dir / "bank.syx", m_dir / "link.syx");
    const test::Bytes bank = bankBytes();
    for (const QString name : {"bank.syx", "d/../bank.syx", "link.syx"}) {
        SCOPED_TRACE(name.toStdString());
        control<QLineEdit>("Outfile")->setText(name);
        send();
        expectStatus(name + " is the bank being read", QColor(255, 0, 0));
        EXPECT_EQ(sentCount(), 0);
        EXPECT_EQ(test::readText(m_dir / "bank.syx"), std::string(bank.begin(), bank.end()));
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "link.syx"));
    }
}

// The "Send as" and channel choices: the same send in three shapes.
TEST_F(GuiWindowTest, SendAsAndChannelShapeTheMessages) {
    struct ShapeCase {
        const char* name;
        int sendAs;
        int channelIndex;
        std::size_t messages;
        std::size_t firstSize;
        std::uint8_t channelByte;  // byte 2 of every message
        bool asked;
    };
    const ShapeCase cases[] = {
        {"changes on channel 3", 0, 2, 155, 7, 0x12, false},
        {"single voice on channel 16", 1, 15, 1, 163, 0x0F, false},
        {"whole bank on channel 1", 2, 0, 1, 4104, 0x00, true},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_time.reset();
        open();
        QComboBox* sendAs = control<QComboBox>("SendAs");
        QComboBox* channel = control<QComboBox>("Channel");
        EXPECT_EQ(sendAs->currentIndex(), 0);
        EXPECT_EQ(channel->currentText(), "1");
        QString asked;
        m_form->askUser = [&](const QString& text, const QString&, bool) {
            asked = text;
            return true;
        };
        prepareSend(4);
        pick(sendAs, c.sendAs);
        pick(channel, c.channelIndex);
        send();
        const auto sent = m_service->sentMessages();
        ASSERT_EQ(sent.size(), c.messages);
        EXPECT_EQ(sent[0].size(), c.firstSize);
        for (const auto& message : sent) EXPECT_EQ(message[2], c.channelByte);
        EXPECT_EQ(asked.contains("replaces all 32 voices"), c.asked) << asked.toStdString();
        expectStatus("Ready", QColor(0, 128, 0));
        // The voice's report is the same however it went; a bank has none.
        if (c.sendAs != 2) {
            EXPECT_EQ(test::readText(m_dir / "Outfile"), core({{5, 5}}).lastReport);
        }
    }
}

TEST_F(GuiWindowTest, AWholeBankIsSentOnlyWhenSoundAndConfirmed) {
    test::Bytes damaged = bankBytes();
    damaged[4102] ^= 0x21;  // a wrong checksum
    test::writeBytes(m_dir / "damaged.syx", damaged);
    open();
    std::vector<std::pair<QString, bool>> asked;
    bool answer = false;
    m_form->askUser = [&](const QString& text, const QString& details, bool question) {
        asked.emplace_back(text + "|" + details, question);
        return answer;
    };
    pick(control<QComboBox>("Select_MIDI_Port"), 0);
    pick(control<QComboBox>("SendAs"), 2);

    clickFile("damaged.syx");
    send();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].second) << "a refusal, not a question";
    EXPECT_TRUE(asked[0].first.contains("checksum")) << asked[0].first.toStdString();
    EXPECT_EQ(sentCount(), 0);
    expectStatus("Not a sound bank: nothing was sent.", QColor(255, 0, 0));

    clickFile("bank.syx");
    send();  // answered no
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].second);
    EXPECT_EQ(sentCount(), 0);
    answer = true;
    send();
    EXPECT_EQ(sentCount(), 1);
    EXPECT_EQ(m_service->sentMessages()[0], bankBytes());

    // With no way to ask, a sound bank is not sent either: no answer is no yes.
    m_form->askUser = nullptr;
    send();
    EXPECT_EQ(sentCount(), 1);
    expectStatus("Not sent.", QApplication::palette().color(QPalette::Button));
}

TEST_F(GuiWindowTest, FilesOfOtherFormsListTheirVoicesOrSayWhatTheyAre) {
    // Two banks back to back: 64 voices, the second bank's after the first's.
    const test::Bytes bank = bankBytes();
    test::Bytes two = bank;
    two.insert(two.end(), bank.begin(), bank.end());
    two[4104 + 6 + kNameOffset] = 'X';  // voice 33's name starts with X; its checksum is off
    test::writeBytes(m_dir / "two.syx", two);
    test::Bytes mixed = bank;  // a bank and a single voice: not exactly one bank
    const SysexBytes single = singleVoiceDump(bankVoice(7));
    mixed.insert(mixed.end(), single.begin(), single.end());
    test::writeBytes(m_dir / "mixed.syx", mixed);
    test::Bytes fourOp = bank;
    fourOp[3] = 0x04;  // a 4-op voice bank: no DX7 voices
    test::writeBytes(m_dir / "fourop.syx", fourOp);
    open();
    std::vector<QString> told;
    m_form->askUser = [&](const QString& text, const QString&, bool) {
        told.push_back(text);
        return true;
    };

    clickFile("two.syx");
    ASSERT_EQ(patchBox()->count(), 64);
    // Past a bank's 32, each entry with its number, as names lists it.
    EXPECT_EQ(patchBox()->itemText(32).left(5), "33  X");
    EXPECT_EQ(patchBox()->itemText(0).left(4), " 1  ");
    // The second bank's checksum is off: the label says so, as for any file that is not sound.
    EXPECT_TRUE(label1()->text().contains("checksum")) << label1()->text().toStdString();
    // The 33rd voice goes out, as a single-voice dump.
    pick(control<QComboBox>("Select_MIDI_Port"), 0);
    pick(control<QComboBox>("SendAs"), 1);
    pick(patchBox(), 32);
    send();
    ASSERT_EQ(sentCount(), 1);
    PackedVoice expected = bankVoice(1);
    expected.bytes[kNameOffset] = 'X';
    EXPECT_EQ(m_service->sentMessages()[0], singleVoiceDump(expected));
    // As a whole bank: the bank of the voice picked, each checked on its own.
    pick(control<QComboBox>("SendAs"), 2);
    send();  // voice 33: the second bank, whose checksum is off
    EXPECT_EQ(sentCount(), 1);
    expectStatus("Not a sound bank: nothing was sent.", QColor(255, 0, 0));
    pick(patchBox(), 2);
    send();  // voice 3: the first bank, sound, after the question
    ASSERT_EQ(sentCount(), 2);
    ASSERT_EQ(told.size(), 2u);  // the second bank's findings, then the question
    EXPECT_TRUE(told[1].startsWith("Send bank 1 of 2 of two.syx (voices 1 to 32) as a whole bank"))
        << told[1].toStdString();
    EXPECT_EQ(m_service->sentMessages()[1], SysexBytes(bank.begin(), bank.end()));
    // Not one bank: a single voice after a bank is refused as a bank, pointing to convert.
    clickFile("mixed.syx");
    pick(patchBox(), 32);
    send();
    EXPECT_EQ(sentCount(), 2);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_TRUE(told[2].contains("voxtrail convert")) << told[2].toStdString();
    expectStatus("Not one bank: nothing was sent.", QColor(255, 0, 0));

    // Another synthesizer's bank is listed as always, on a warning that goes with the file.
    clickFile("fourop.syx");
    EXPECT_EQ(patchBox()->count(), 32);
    expectStatus("a 4-op voice bank (DX21, DX27, DX100, TX81Z): no DX7 voices", kWarningColour);
    clickFile("bank.syx");
    expectStatus(" ", QApplication::palette().color(QPalette::Button));
    // It is never sent as a DX7 bank.
    clickFile("fourop.syx");
    send();
    EXPECT_EQ(sentCount(), 2);
    expectStatus("No DX7 voices: nothing was sent.", QColor(255, 0, 0));
}

TEST_F(GuiWindowTest, SysexFilterNarrowsTheFileList) {
    for (const char* name : {"notes.txt", "UPPER.SYX", "noextension"})
        test::writeBytes(m_dir / name, {0});
    open();
    const QStringList all = {"UPPER.SYX", "bank.syx", "noextension", "notes.txt"};
    EXPECT_EQ(shownFiles(4), all);
    QComboBox* filter = control<QComboBox>("FilterComboBox1");
    pick(filter, 1);
    EXPECT_EQ(filter->currentText(), "Sysex files (*.syx)");
    EXPECT_EQ(shownFiles(2), (QStringList{"UPPER.SYX", "bank.syx"}));
    pick(filter, 0);
    EXPECT_EQ(shownFiles(4), all);
}

// The drive box lists the mounted drives with the shown folder's own chosen; a drive
// picked there shows its top folder, and going back to a folder chooses its drive again.
TEST_F(GuiWindowTest, DriveBoxFollowsTheShownFolderAndShowsAPickedDrive) {
    open();
    QComboBox* drives = control<QComboBox>("DriveComboBox1");
    const QString drive = QStorageInfo(qpath(m_dir.path())).rootPath();
    ASSERT_GE(drives->findText(drive), 0) << drive.toStdString();
    EXPECT_EQ(drives->currentText(), drive);

    drives->setCurrentIndex(-1);
    pick(drives, drives->findText(drive));
    EXPECT_EQ(m_form->shownFolder(), drive);
    EXPECT_EQ(m_form->bankPath(), QString());

    drives->setCurrentIndex(-1);
    m_form->showFolder(qpath(m_dir.path()));
    EXPECT_EQ(m_form->shownFolder(), qpath(m_dir.path()));
    EXPECT_EQ(drives->currentText(), drive);
    EXPECT_EQ(shownFiles(1), QStringList{"bank.syx"});
}

// Listing a folder opens its files only to check the ones shown for their mark, each once
// (the kernel reports every open in it), the folder tree holds folders only, and both lists
// order names as file managers do.
TEST_F(GuiWindowTest, ListingOpensShownFilesOnceAndSortsNamesNaturally) {
    for (const char* name : {"bank10.syx", "Bank2.syx", "bank1.syx", "notes.txt"})
        test::writeBytes(m_dir / name, {0});
    for (const char* name : {"sub10", "Sub2", "sub1"})
        std::filesystem::create_directory(m_dir / name);
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(inotify_add_watch(opens, m_dir.path().c_str(), IN_OPEN), 0);
    open();

    // A sorted view's indexes last only until it sorts again: the parent is asked anew.
    auto rows = [](const QAbstractItemModel* model, const std::function<QModelIndex()>& parent,
                   qsizetype count) {
        QStringList names;
        static_cast<void>(
            QTest::qWaitFor([&] { return model->rowCount(parent()) == count; }, 5000));
        const QModelIndex at = parent();
        for (int row = 0; row < model->rowCount(at); ++row)
            names << model->index(row, 0, at).data().toString();
        return names;
    };
    QListView* files = fileList();
    EXPECT_EQ(rows(
                  files->model(), [files] { return files->rootIndex(); }, 5),
              (QStringList{"bank.syx", "bank1.syx", "Bank2.syx", "bank10.syx", "notes.txt"}));
    auto* tree = control<QTreeView>("DirectoryListBox1");
    auto* treeOrder = qobject_cast<QSortFilterProxyModel*>(tree->model());
    ASSERT_NE(treeOrder, nullptr);
    auto* folders = qobject_cast<QFileSystemModel*>(treeOrder->sourceModel());
    auto shown = [&] { return treeOrder->mapFromSource(folders->index(qpath(m_dir.path()))); };
    EXPECT_TRUE(tree->isExpanded(shown()));
    EXPECT_EQ(rows(treeOrder, shown, 3), (QStringList{"sub1", "Sub2", "sub10"}));

    auto* fileModel = qobject_cast<QFileSystemModel*>(
        qobject_cast<QSortFilterProxyModel*>(files->model())->sourceModel());
    ASSERT_NE(fileModel, nullptr);
    for (const QFileSystemModel* model : {folders, fileModel})
        EXPECT_NE(dynamic_cast<const FileIconProvider*>(model->iconProvider()), nullptr);
    const QModelIndex bank = fileModel->index(qpath(m_dir / "bank1.syx"));
    EXPECT_EQ(fileModel->type(bank), FileIconProvider::bankType());
    EXPECT_FALSE(fileModel->fileIcon(bank).isNull());

    QTest::qWait(200);  // time for any late look at the files
    alignas(inotify_event) char buffer[4096];
    QStringList opened;
    for (ssize_t n; (n = ::read(opens, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // The folder itself is opened to list it; that is expected.
            if ((event->mask & IN_ISDIR) == 0 && event->len > 0)
                opened << QString::fromLocal8Bit(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(opens);
    const QStringList listed{"bank.syx", "bank1.syx", "Bank2.syx", "bank10.syx", "notes.txt"};
    for (const QString& name : opened) EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    EXPECT_EQ(opened.size(), QSet<QString>(opened.begin(), opened.end()).size())
        << opened.join(' ').toStdString();
}

// The share of a picture's pixels that are not white: an empty picture has none.
double inkShare(const QImage& image) {
    qsizetype ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    return image.isNull()
               ? 0
               : static_cast<double>(ink) / (static_cast<double>(image.width()) * image.height());
}

TEST_F(GuiWindowTest, VoiceWindowFollowsThePatchBoxAlsoDuringASend) {
    // Nothing of the voice window reaches the terminal.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (!message.startsWith("This plugin does not support")) messages << message;
        });
    open();
    QPushButton* button = control<QPushButton>("ShowVoice");
    EXPECT_EQ(button->geometry(), QRect(424, 144, 70, 21));
    QTest::mouseClick(button, Qt::LeftButton);
    VoiceWindow* window = m_form->voiceWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_FALSE(window->drawing().has_value());
    EXPECT_EQ(window->message(), "No file selected: pick a bank in the file list.");

    prepareSend(4);
    ASSERT_TRUE(window->drawing().has_value());
    EXPECT_EQ(window->shownNumber(), 5);
    EXPECT_EQ(window->windowTitle(), "Voice 5 - bank.syx");
    const QImage five = window->grab().toImage();
    EXPECT_GT(inkShare(five), 0.05);
    if (const QByteArray shot = qgetenv("VOXTRAIL_SCREENSHOT"); !shot.isEmpty())
        five.save(QString::fromLocal8Bit(shot));

    pick(patchBox(), 6);
    EXPECT_EQ(window->shownNumber(), 7);
    EXPECT_NE(window->grab().toImage(), five);

    // The picture scales with its window.
    window->resize(450, 345);
    QTest::qWait(20);
    const QImage small = window->grab().toImage();
    EXPECT_EQ(small.size(), QSize(450, 345));
    EXPECT_GT(inkShare(small), 0.05);

    // During a send the window keeps following and painting; the patch box is locked.
    m_time.gate = true;
    press();
    waitForHeldSend();
    window->resize(700, 540);
    QTest::qWait(20);
    EXPECT_EQ(window->shownNumber(), 7);
    EXPECT_GT(inkShare(window->grab().toImage()), 0.05);
    m_time.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_form->isSending(); }, 10000));
    pick(patchBox(), 0);
    EXPECT_EQ(window->shownNumber(), 1);

    // Another file: no patch is chosen in it yet.
    test::writeBytes(m_dir / "other.syx", bankBytes());
    clickFile("other.syx");
    EXPECT_FALSE(window->drawing().has_value());
    EXPECT_EQ(window->message(), "No patch selected: pick one in the patch box.");
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages, QStringList{}) << messages.join('\n').toStdString();
}

TEST_F(GuiWindowTest, FilesThatAreNotSoundBanksAreMarkedAndSayWhy) {
    test::Bytes damaged = bankBytes();
    damaged[4102] ^= 0x21;                   // a wrong checksum
    damaged[6 + 2 * kVoiceSize + 110] = 40;  // voice 3: an algorithm byte out of range
    test::writeBytes(m_dir / "damaged.syx", damaged);
    test::writeBytes(m_dir / "notes.txt", {'h', 'i', '\n'});
    open();
    ASSERT_EQ(shownFiles(3), (QStringList{"bank.syx", "damaged.syx", "notes.txt"}));
    auto* marks = dynamic_cast<BankMarkDelegate*>(fileList()->itemDelegate());
    ASSERT_NE(marks, nullptr);
    QListView* view = fileList();
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        EXPECT_EQ(marks->marks(index), index.data().toString() != "bank.syx")
            << index.data().toString().toStdString();
    }

    clickFile("damaged.syx");
    EXPECT_TRUE(label1()->text().startsWith("not sound: checksum"))
        << label1()->text().toStdString();
    EXPECT_EQ(label1()->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_TRUE(label1()->toolTip().contains("voice 3 \"VOICE 03  \": ALG byte 0x28"))
        << label1()->toolTip().toStdString();
    clickFile("notes.txt");
    EXPECT_TRUE(label1()->text().startsWith("not sound: ")) << label1()->text().toStdString();
    clickFile("bank.syx");
    expectStatus(" ", QApplication::palette().color(QPalette::Button));
}

TEST_F(GuiWindowTest, ReceiveWritesTheDumpAndReplacesAFileOnlyWhenTheUserAgrees) {
    RecordingInputService input({"DX7 out"});
    open();
    m_form->inputService = [&input]() -> InputService* { return &input; };
    QStringList asked;
    bool answer = false;
    m_form->askUser = [&](const QString& text, const QString&, bool question) {
        asked << text;
        return question && answer;
    };
    QTest::mouseClick(control<QPushButton>("Receive"), Qt::LeftButton);
    ReceiveWindow* window = m_form->receiveWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* start = window->findChild<QPushButton*>("ReceiveStart");
    auto* instructions = window->findChild<QLabel*>("ReceiveInstructions");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(instructions, nullptr);
    EXPECT_EQ(window->findChild<QComboBox*>("ReceivePort")->currentText(), "DX7 out");
    const QString target = qpath(m_dir / "received.syx");
    EXPECT_EQ(window->targetPath(), target);

    // Waits with the instructions and Stop on screen, and writes what came.
    auto receive = [&](const test::Bytes& dump) {
        QTest::mouseClick(start, Qt::LeftButton);
        ASSERT_TRUE(window->isWaiting());
        EXPECT_EQ(start->text(), "Stop");
        EXPECT_TRUE(instructions->isVisible());
        EXPECT_TRUE(instructions->text().contains("MIDI TRANSMIT ?"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return input.openConnections() == 1; }, 5000));
        if (dump.empty()) {
            QTest::mouseClick(start, Qt::LeftButton);  // Stop
        } else {
            ASSERT_TRUE(input.deliver(dump, steadyInputTime()));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isWaiting(); }, 5000));
        EXPECT_EQ(start->text(), "Receive");
        EXPECT_FALSE(instructions->isVisible());
    };
    receive(bankBytes());
    EXPECT_EQ(test::readText(m_dir / "received.syx"), test::readText(m_dir / "bank.syx"));
    EXPECT_EQ(label1()->text(),
              "Received a 32-voice dump (channel 1, 4104 bytes) into received.syx.");
    EXPECT_EQ(label1()->palette().color(QPalette::Window), QColor(0, 128, 0));
    EXPECT_TRUE(asked.isEmpty());

    // The file is there now: no wait unless the user agrees to replace it.
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_FALSE(window->isWaiting());
    EXPECT_EQ(asked, QStringList{target + " exists. Replace it with the dump that comes?"});
    answer = true;
    receive({});
    EXPECT_EQ(label1()->text(), "Stopped: nothing was received or written.");
    EXPECT_EQ(test::readText(m_dir / "received.syx"), test::readText(m_dir / "bank.syx"));

    const SysexBytes voice = singleVoiceDump(test::workedVoice(), 3);
    receive(test::Bytes(voice.begin(), voice.end()));
    EXPECT_EQ(test::readText(m_dir / "received.syx"), std::string(voice.begin(), voice.end()));
    EXPECT_EQ(label1()->text(),
              "Received a single-voice dump (channel 3, 163 bytes) into received.syx.");
    EXPECT_EQ(asked.size(), 3);
}

// A dump whose file cannot be written is kept where the command line keeps it: beside it,
// else in the current folder; the window says where.
TEST_F(GuiWindowTest, ReceiveKeepsADumpThatCannotBeWrittenWhereTheCommandLineWould) {
    RecordingInputService input({"DX7 out"});
    open();
    m_form->inputService = [&input]() -> InputService* { return &input; };
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::create_directory(m_dir / "cwd");
    std::filesystem::current_path(m_dir / "cwd");
    std::filesystem::create_directory(m_dir / "sub");
    QTest::mouseClick(control<QPushButton>("Receive"), Qt::LeftButton);
    ReceiveWindow* window = m_form->receiveWindow();
    ASSERT_NE(window, nullptr);
    window->findChild<QLineEdit*>("ReceiveFile")->setText(qpath(m_dir / "sub" / "backup.syx"));
    QTest::mouseClick(window->findChild<QPushButton*>("ReceiveStart"), Qt::LeftButton);
    ASSERT_TRUE(window->isWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return input.openConnections() == 1; }, 5000));
    std::filesystem::remove_all(m_dir / "sub");  // gone while waiting, and nothing beside it
    const SysexBytes voice = singleVoiceDump(test::workedVoice(), 3);
    ASSERT_TRUE(input.deliver(test::Bytes(voice.begin(), voice.end()), steadyInputTime()));
    const bool ended = QTest::qWaitFor([&] { return !window->isWaiting(); }, 5000);
    std::filesystem::current_path(here);
    ASSERT_TRUE(ended);
    EXPECT_EQ(test::readText(m_dir / "cwd" / "voxtrail-received-1.syx"),
              std::string(voice.begin(), voice.end()));
    const QString said = window->findChild<QLabel*>("ReceiveProgress")->text();
    EXPECT_EQ(said,
              "Received a single-voice dump (channel 3, 163 bytes) into voxtrail-received-1.syx "
              "instead.\ncould not write " +
                  qpath(m_dir / "sub" / "backup.syx") +
                  ": No such file or directory; kept in ./voxtrail-received-1.syx");
}

// The Receive window reads the inputs each time its box opens, and starts on the input
// picked by its name, wherever it is in the list by then.
TEST_F(GuiWindowTest, ReceiveInputsAreReadEachTimeTheBoxOpens) {
    RecordingInputService input;
    open();
    m_form->inputService = [&input]() -> InputService* { return &input; };
    QTest::mouseClick(control<QPushButton>("Receive"), Qt::LeftButton);
    ReceiveWindow* window = m_form->receiveWindow();
    ASSERT_NE(window, nullptr);
    auto* box = window->findChild<QComboBox*>("ReceivePort");
    auto* progress = window->findChild<QLabel*>("ReceiveProgress");
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(progress->text(), "No MIDI input port: nothing to receive from.");

    input.setDeviceNames({"DX7 out"});  // plugged in later
    box->showPopup();
    box->hidePopup();
    EXPECT_EQ(box->currentText(), "DX7 out");
    EXPECT_EQ(progress->text(), "");

    input.setDeviceNames({"Other", "DX7 out"});
    QTest::mouseClick(window->findChild<QPushButton*>("ReceiveStart"), Qt::LeftButton);
    ASSERT_TRUE(window->isWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return input.openConnections() == 1; }, 5000));
    EXPECT_EQ(input.opened(), std::vector<int>{1});
    QTest::mouseClick(window->findChild<QPushButton*>("ReceiveStart"), Qt::LeftButton);  // Stop
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isWaiting(); }, 5000));
}

// The find field: the folder shown and its subfolders are read once on a thread; typing
// lists the matches; picking one shows its file and its voice.
TEST_F(GuiWindowTest, FindFieldListsMatchesAndShowsThePickedVoice) {
    std::filesystem::create_directory(m_dir / "sub");
    test::writeBytes(m_dir / "sub" / "deeper.syx", bankBytes());
    open();
    QTest::mouseClick(control<QWidget>("FindButton"), Qt::LeftButton);
    auto* popup = m_form->findChild<QWidget*>("FindPopup");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }, 2000));
    auto* field = popup->findChild<QLineEdit*>("FindField");
    auto* matches = popup->findChild<QListWidget*>("FindMatches");
    auto* state = popup->findChild<QLabel*>("FindState");
    ASSERT_TRUE(QTest::qWaitFor([state] { return state->text().endsWith("files"); }, 5000));
    EXPECT_EQ(state->text(), "64 voices in 2 files");

    QTest::keyClicks(field, "test v");
    QStringList rows;
    for (int i = 0; i < matches->count(); ++i) rows << matches->item(i)->text();
    EXPECT_EQ(rows, (QStringList{"TEST VOICE  bank.syx:5", "TEST VOICE  sub/deeper.syx:5"}));
    EXPECT_EQ(state->text(), "2 matches");

    matches->setCurrentRow(1);
    QTest::keyClick(matches, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    const QString picked = QDir::cleanPath(qpath(m_dir.path() / "sub" / "deeper.syx"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_form->bankPath() == picked; }, 5000));
    EXPECT_EQ(m_form->shownFolder(), QDir::cleanPath(qpath(m_dir.path() / "sub")));
    EXPECT_EQ(patchBox()->currentIndex(), 4);
    EXPECT_EQ(patchBox()->currentText(), " TEST VOICE");
    EXPECT_EQ(m_form->patchNumber, 5);
}

}  // namespace
}  // namespace voxtrail
