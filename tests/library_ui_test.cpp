// The library window driven by the keyboard alone, headless, with a recording MIDI port:
// search, hear as you go down the list, put voices in the bank, edit, undo and save.
#include "BankFixtures.h"
#include "InitVoice.h"
#include "LibraryWindow.h"
#include "RecordingOutputService.h"
#include "TestFiles.h"
#include "VoiceDump.h"
#include "VoiceWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <QTableView>

namespace voxtrail {
namespace {

using test::TempDir;

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.startsWith("This plugin does not support")) return;
            qt_message_output(type, context, message);
        });
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "library_ui_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

PackedVoice soundNumbered(int key, std::string_view name) {
    PackedVoice v = test::voiceNamed(name);
    setField(v, Field::LFO_DELAY, key % 100);
    return v;
}

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

class LibraryWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Two banks: brass voices among others, in both.
        std::vector<PackedVoice> a, b;
        for (int k = 0; k < 32; ++k) {
            a.push_back(soundNumbered(k, k % 4 == 1 ? "BRASS " + std::to_string(k) : "PIANO " + std::to_string(k)));
            b.push_back(soundNumbered(40 + k, k == 5 ? "Brassy" : "ORGAN " + std::to_string(k)));
        }
        m_a = a;
        m_b = b;
        std::filesystem::create_directories(m_dir / "archive" / "more");
        test::writeBytes(m_dir / "archive" / "a.syx", test::soundBank(a));
        test::writeBytes(m_dir / "archive" / "more" / "b.syx", test::soundBank(b));
    }

    void open(LibraryOptions options) {
        options.rememberPaths = false;
        m_window = std::make_unique<LibraryWindow>(m_service, std::move(options));
        m_window->askUser = [this](const QString& text, const QString&, bool) {
            m_asked << text;
            return m_answer;
        };
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->scanFinished(); }, 10000));
    }

    // Keys to whatever has the focus, as a user's keyboard gives them.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k, modifiers);
    }
    void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

    std::vector<std::vector<std::uint8_t>> dumpsSent() const {
        std::vector<std::vector<std::uint8_t>> dumps;
        for (const auto& e : m_service.events())
            if (e.kind == RecordingOutputService::Event::Kind::Sent && e.message.size() == 163) dumps.push_back(e.message);
        return dumps;
    }

    TempDir m_dir;
    std::vector<PackedVoice> m_a, m_b;
    RecordingOutputService m_service{{"Synth A", "Synth B"}};
    std::unique_ptr<LibraryWindow> m_window;
    QStringList m_asked;
    bool m_answer = true;
};

TEST_F(LibraryWindowTest, TheKeyboardSearchesHearsBuildsEditsAndSavesABank) {
    LibraryOptions options;
    options.paths << qpath(m_dir / "archive");
    options.port = "Synth B";
    options.channel = 2;
    options.bankFile = qpath(m_dir / "new.syx");
    open(options);
    EXPECT_EQ(m_window->model()->rowCount(), 64);
    EXPECT_TRUE(m_window->sendOnSelect()->isChecked());  // a port was chosen

    // Ctrl+F, a name: exactly the matching voices, in path order.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), m_window->searchField());
    type("brass");
    std::vector<PackedVoice> matches;
    for (int k = 1; k < 32; k += 4) matches.push_back(m_a[static_cast<std::size_t>(k)]);
    matches.push_back(m_b[5]);
    ASSERT_EQ(m_window->model()->rowCount(), static_cast<int>(matches.size()));

    // Down into the list and down through every match: each heard, paced, the last last.
    key(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), m_window->list());
    for (std::size_t k = 1; k < matches.size(); ++k) key(Qt::Key_Down);
    const auto lastDump = singleVoiceDump(matches.back(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dumpsSent().empty() && dumpsSent().back() == lastDump; }, 5000));
    // Every dump is one of the matches, in the list's order (a pick that a newer one
    // replaced while it waited is never sent), none sooner than 52.2 ms after the last.
    std::vector<double> times;
    std::vector<std::size_t> order;
    std::string heard;  // the names sent, to say what went wrong
    for (const auto& e : m_service.events()) {
        if (e.kind != RecordingOutputService::Event::Kind::Sent || e.message.size() != 163) continue;
        heard += std::string(reinterpret_cast<const char*>(e.message.data()) + 151, 10) + "|";
        const auto match = std::find_if(matches.begin(), matches.end(),
                                        [&](const PackedVoice& v) { return singleVoiceDump(v, 2) == e.message; });
        ASSERT_NE(match, matches.end()) << heard;
        order.push_back(static_cast<std::size_t>(match - matches.begin()));
        times.push_back(e.time);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << heard;
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end()) << heard;
    for (std::size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k] - times[k - 1], 0.0522) << heard;
    EXPECT_EQ(m_window->picture()->shownNumber(), 6);  // Brassy is voice 6 of b.syx

    // The first three matches into the bank: Shift+Up twice from the last picks two more.
    key(Qt::Key_Up);
    key(Qt::Key_Up, Qt::ShiftModifier);
    key(Qt::Key_Up, Qt::ShiftModifier);
    key(Qt::Key_B, Qt::ControlModifier);
    const int kept = static_cast<int>(matches.size()) - 4;  // rows picked: kept .. kept+2
    EXPECT_EQ(voiceName(m_window->bankModel()->bank().slot(0)), voiceName(matches[static_cast<std::size_t>(kept)]));
    EXPECT_EQ(voiceName(m_window->bankModel()->bank().slot(2)), voiceName(matches[static_cast<std::size_t>(kept + 2)]));

    // F6 to the bank pane: slot 1 is current. Alt+Down moves it to slot 2, F2 renames it,
    // Delete clears slot 3, Ctrl+Z brings it back.
    key(Qt::Key_F6);
    ASSERT_EQ(QApplication::focusWidget(), m_window->bankView());
    EXPECT_EQ(m_window->bankView()->currentIndex().row(), 0);
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(m_window->bankView()->currentIndex().row(), 1);
    key(Qt::Key_F2);
    QLineEdit* editor = m_window->bankView()->findChild<QLineEdit*>("SlotNameEditor");
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    type("New~name");
    // A character the DX7 does not have is refused; past ten, nothing more is taken.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    QApplication::sendEvent(editor, &accented);
    type("!!?");
    key(Qt::Key_Return);
    key(Qt::Key_Down);
    key(Qt::Key_Delete);
    EXPECT_TRUE(BankEdit::isFree(m_window->bankModel()->bank().slot(2)));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(BankEdit::isFree(m_window->bankModel()->bank().slot(2)));

    // Ctrl+S: the bank named on the command line, a clean bank of exactly those voices.
    key(Qt::Key_S, Qt::ControlModifier);
    QFile saved(qpath(m_dir / "new.syx"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    ASSERT_EQ(bytes.size(), 4104);
    BankRecords expected;
    expected.fill(initVoice());
    expected[0] = matches[static_cast<std::size_t>(kept + 1)];
    expected[1] = matches[static_cast<std::size_t>(kept)];
    test::setName(expected[1], "New~name!!");
    expected[2] = matches[static_cast<std::size_t>(kept + 2)];
    const SysexBytes want = bankDump(expected, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want);
    EXPECT_FALSE(m_window->isWindowModified());
    EXPECT_TRUE(m_asked.isEmpty());
}

TEST_F(LibraryWindowTest, EachSoundOnceDraggingAndClosingWithChangesAsks) {
    // A copy of a.syx: every sound twice.
    test::writeBytes(m_dir / "archive" / "copy.syx", test::soundBank(m_a));
    LibraryOptions options;
    options.paths << qpath(m_dir / "archive");
    open(options);
    EXPECT_EQ(m_window->model()->rowCount(), 96);
    EXPECT_EQ(m_window->model()->index(0, LibraryModel::Copies).data().toInt(), 2);
    m_window->findChild<QCheckBox*>("LibraryOnePerSound")->setChecked(true);
    EXPECT_EQ(m_window->model()->rowCount(), 64);
    EXPECT_FALSE(m_window->sendOnSelect()->isEnabled());  // no port: nothing is sent

    // Rows dropped on slot 31: the bank's end cuts them to two.
    QModelIndexList rows;
    for (int row = 0; row < 3; ++row) rows << m_window->model()->index(row, 0);
    std::unique_ptr<QMimeData> data(m_window->model()->mimeData(rows));
    QListView* bank = m_window->bankView();
    const QPoint at = bank->visualRect(bank->model()->index(30, 0)).center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bank->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bank->viewport(), &move);
    // The slots they will fill are marked while dragging.
    EXPECT_TRUE(bank->model()->index(31, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(bank->model()->index(29, 0).data(Qt::BackgroundRole).isValid());
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bank->viewport(), &drop);
    EXPECT_FALSE(bank->model()->index(31, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(voiceName(m_window->bankModel()->bank().slot(30)), voiceName(m_a[0]));
    EXPECT_EQ(voiceName(m_window->bankModel()->bank().slot(31)), voiceName(m_a[1]));

    // Closing asks; no keeps the window.
    m_answer = false;
    EXPECT_FALSE(m_window->close());
    EXPECT_EQ(m_asked.size(), 1);
    m_answer = true;
    EXPECT_TRUE(m_window->close());
}

}  // namespace
}  // namespace voxtrail
