// The receive window; see ReceiveWindow.h.
#include "ReceiveWindow.h"

#include "RefreshingComboBox.h"

#include "FileWriter.h"
#include "FrontWords.h"
#include "MidiWords.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace voxtrail {
namespace {

// Runs one receive at a time from a dialog. startOrStop checks the port and the file, asks about
// replacing, then hands a job to the worker; finish turns the worker's report into text for the
// label and the main window. The worker's callbacks touch no widget themselves but queue calls to
// this window. m_waiting ties it together: it is set before the worker starts and cleared in
// finish or when the start fails, and meanwhile it makes the button a Stop button and keeps the
// port list as it is.
constexpr const char* kDefaultName = "received.syx";

// Gives the path as bytes in the encoding Qt uses for file names; finish turns such bytes back
// with QFile::decodeName.
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The steps at the instrument as one paragraph: the label wraps it to its width.
QString instructions() {
    QString text = QString::fromUtf8(kDx7TransmitSteps.data(),
                                     static_cast<qsizetype>(kDx7TransmitSteps.size()));
    return text.trimmed().replace('\n', ' ');
}

// Also serves as a marker: fillPorts compares the label with this text to know whether the message
// there is its own to clear.
const QString kNoInputPort = "No MIDI input port: nothing to receive from.";

}  // namespace

// A null service is allowed: the window opens with an empty port list. The body must read
// m_folder, since folder has been moved from by then.
ReceiveWindow::ReceiveWindow(InputService* service, QString folder, Ask ask, Tell tell,
                             QWidget* parent)
    : QDialog(parent),
      m_service(service),
      m_folder(std::move(folder)),
      m_ask(std::move(ask)),
      m_tell(std::move(tell)) {
    setObjectName("ReceiveWindow");
    setWindowTitle("Receive from the synthesizer");
    auto* form = new QFormLayout;
    // The inputs are read afresh each time the box opens: a synthesizer plugged in (or a
    // JACK client started) since shows up.
    m_port = new RefreshingComboBox(this, [this] { fillPorts(); });
    m_port->setObjectName("ReceivePort");
    form->addRow("MIDI input:", m_port);
    m_file = new QLineEdit(QDir(m_folder).filePath(kDefaultName), this);
    m_file->setObjectName("ReceiveFile");
    form->addRow("Write to:", m_file);
    m_start = new QPushButton("Receive", this);
    m_start->setObjectName("ReceiveStart");
    connect(m_start, &QPushButton::clicked, this, &ReceiveWindow::startOrStop);
    m_instructions = new QLabel(instructions(), this);
    m_instructions->setObjectName("ReceiveInstructions");
    m_instructions->setWordWrap(true);
    m_instructions->hide();
    m_progress = new QLabel(this);
    m_progress->setObjectName("ReceiveProgress");
    m_progress->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_start);
    layout->addWidget(m_instructions);
    layout->addWidget(m_progress);
    layout->addStretch();
    resize(420, 220);
    // Comes last because it writes to both the port box and the progress label.
    fillPorts();
}

// Waiting after the stop matters: the callbacks hold this, so the worker must have ended before
// the window goes. Calls still queued for the window are dropped by Qt.
ReceiveWindow::~ReceiveWindow() {
    m_worker.stop();
    m_worker.wait();
}

void ReceiveWindow::fillPorts() {
    // A job under way knows its input only by its number in this listing, so the list stays fixed
    // until it ends.
    if (m_waiting) return;
    // Read before clear(), which empties the current text too.
    const QString picked = m_port->currentText();
    m_port->clear();
    const std::vector<std::string> names =
        m_service != nullptr ? m_service->listPorts() : std::vector<std::string>();
    // Entries keep the service's order, so an entry's index is the device number that startOrStop
    // puts in the job. The first one added becomes current, and stays so if the old pick is gone.
    for (const std::string& name : names) m_port->addItem(QString::fromStdString(name));
    // The port picked before stays picked, wherever it is now.
    if (const int at = m_port->findText(picked); at >= 0) m_port->setCurrentIndex(at);
    if (names.empty()) {
        m_progress->setText(kNoInputPort);
    } else if (m_progress->text() == kNoInputPort) {
        // Only the no-port message is cleared; the outcome of an earlier receive stays readable.
        m_progress->clear();
    }
}

// A relative name goes under the folder given at construction, an absolute one is used as typed:
// with /banks, a.syx becomes /banks/a.syx.
QString ReceiveWindow::targetPath() const {
    const QString name = m_file->text();
    return QFileInfo(name).isRelative() ? QDir(m_folder).filePath(name) : name;
}

void ReceiveWindow::startOrStop() {
    if (m_waiting) {
        // Only a request: the controls stay in their waiting state until finish runs.
        stop();
        return;
    }
    // The port by its name in the inputs as they are now: the list may have changed since
    // the box was filled.
    const QString picked = m_port->currentText();
    fillPorts();
    // With B picked and the inputs now C and A, the refilled box shows C but this gives -1, so the
    // receive is refused instead of listening to a port nobody chose.
    const int device = m_port->findText(picked);
    if (m_service == nullptr || m_port->count() == 0) {
        m_progress->setText(kNoInputPort);
        return;
    }
    if (device < 0) {
        m_progress->setText(picked + " is no longer there: pick a MIDI input.");
        return;
    }
    const QString target = targetPath();
    if (m_file->text().isEmpty() || QFileInfo(target).isDir()) {
        m_progress->setText("Give a file name to write the dump to.");
        return;
    }
    // Asked before the wait, so that a backup that comes is never held up by a question.
    WriteOptions options;
    // Makes an existing file come back as Exists, which leads to the question below.
    options.replaceExisting = false;
    const WriteResult writable = checkWritable(localPath(target), options);
    // Cleared for each start, so a yes given for one file never carries over to the next.
    m_confirmedReplace = false;
    if (writable.code == WriteCode::Exists) {
        // Without a way to ask, the answer counts as no and the existing file is left alone.
        if (!m_ask || !m_ask(target + " exists. Replace it with the dump that comes?", {}, true))
            return;
        m_confirmedReplace = true;
    } else if (!writable.ok()) {
        m_progress->setText("Could not open output data file. " + target + ": " +
                            QString::fromStdString(writeFailureText(writable)));
        return;
    }

    const QString portName = m_port->currentText();
    setWaiting(true);
    m_progress->setText("Waiting for a DX7 dump from " + portName + "...");
    ReceiveJob job;
    job.service = m_service;
    job.device = device;
    job.target = localPath(target);
    job.replace = m_confirmedReplace;
    // The worker's news come back through the event loop, in the order it sent them.
    ReceiveWorker::Callbacks callbacks;
    callbacks.events.onProgress = [this, portName](std::size_t bytes) {
        QMetaObject::invokeMethod(
            this,
            [this, portName, bytes] {
                // A count must not overwrite the outcome once the wait is over.
                if (m_waiting)
                    m_progress->setText(
                        QString("Receiving from %1: %2 bytes").arg(portName).arg(bytes));
            },
            Qt::QueuedConnection);
    };
    // The port's name and the target are copied now, before job is moved into the worker, so
    // finish speaks of what this job was given. The report is copied into the queued call because
    // the reference need not outlast the callback.
    callbacks.onFinished = [this, portName, port = m_service->deviceName(device),
                            asked = job.target](const ReceiveReport& report) {
        QMetaObject::invokeMethod(
            this, [this, report, portName, port, asked] { finish(report, portName, port, asked); },
            Qt::QueuedConnection);
    };
    if (!m_worker.start(std::move(job), std::move(callbacks))) setWaiting(false);
}

void ReceiveWindow::finish(const ReceiveReport& report, const QString& portName,
                           const std::string& port, const std::string& target) {
    // The outcome is sent before the worker has ended; it must end before the controls allow
    // another start.
    m_worker.wait();
    setWaiting(false);
    // The label shows the details on a second line; the main window gets them apart from the text.
    auto say = [this](const QString& text, bool ok, const QString& details = {}) {
        m_progress->setText(details.isEmpty() ? text : text + "\n" + details);
        if (m_tell) m_tell(text, ok, details);
    };
    const ReceiveOutcome& outcome = report.outcome;
    // Only Received leaves the switch by break; the other outcomes report and return, so the dump
    // is read below only when one came.
    switch (outcome.result) {
        case ReceiveOutcome::Result::Received:
            break;
        case ReceiveOutcome::Result::Stopped:
            say("Stopped: nothing was received or written.", false);
            return;
        case ReceiveOutcome::Result::TimedOut:
            say("No DX7 dump came: nothing was written.", false);
            return;
        case ReceiveOutcome::Result::InputFailed:
            say("Receiving failed: nothing was written.", false,
                portName + ": " + QString::fromStdString(midiFailureText(outcome.failure)));
            return;
        case ReceiveOutcome::Result::OpenFailed:
            say("Receiving failed: nothing was written.", false,
                portName + ": " +
                    QString::fromStdString(portOpenFailureText(outcome.failure, port)));
            return;
    }
    const ReceivedDump& dump = *outcome.dump;
    const QString kept = report.kept ? QFile::decodeName(report.kept->path.c_str()) : QString();
    const bool bank = dump.info.kind == DumpInfo::Kind::Bank;
    // A bank on channel 1, for example, reads "a 32-voice dump (channel 1, 4104 bytes)".
    const QString what = QString("%1 (channel %2, %3 bytes)")
                             .arg(bank ? "a 32-voice dump" : "a single-voice dump")
                             .arg(dump.info.channel)
                             .arg(dump.bytes.size());
    // Stays empty when the dump went where it was asked to go, and when there is no record of
    // keeping it.
    const QString why = report.kept && report.kept->where != KeptDump::Where::Asked
                            ? QString::fromStdString(notKeptThereText(target, report.kept->asked))
                            : QString();
    if (!report.kept || !report.kept->kept()) {
        say("Received " + what + " but could not write it anywhere.", false, why);
        return;
    }
    if (report.kept->where == KeptDump::Where::Elsewhere) {
        say("Received " + what + " into " + QFileInfo(kept).fileName() + " instead.", false,
            why + "; kept in " + kept);
        return;
    }
    // Reported as not ok although the file was written, so the main window can tell it from a good
    // backup.
    if (!dump.info.checksumOk()) {
        say("Received " + what + " with a wrong checksum into " + QFileInfo(kept).fileName() + ".",
            false, "The file is written as received (it may be the only copy).");
        return;
    }
    say("Received " + what + " into " + QFileInfo(kept).fileName() + ".", true);
}

// The button stays enabled in both states, since it is the way to stop.
void ReceiveWindow::setWaiting(bool waiting) {
    m_waiting = waiting;
    m_start->setText(waiting ? "Stop" : "Receive");
    m_port->setEnabled(!waiting);
    m_file->setEnabled(!waiting);
    m_instructions->setVisible(waiting);
}

void ReceiveWindow::stop() {
    m_worker.stop();
}

void ReceiveWindow::closeEvent(QCloseEvent* event) {
    // Closing while waiting stops the wait; the outcome still reaches the main window.
    stop();
    // For a dialog this hides the window and does not delete it by itself, so the queued finish
    // can still run.
    QDialog::closeEvent(event);
}

}  // namespace voxtrail
