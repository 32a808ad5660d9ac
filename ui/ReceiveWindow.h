// Backing up the synthesizer from the window: pick an input port and a file, wait for a
// DX7 voice or bank dump (with Stop, and the instrument's instructions on screen), and
// write it by the careful writer, replacing an existing file only when the user agrees.
// The wait is the core's receiveDump, on a thread of its own.
#pragma once

#include "DumpReceive.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace voxtrail {

class ReceiveWindow : public QDialog {
    Q_OBJECT

public:
    //! Asks the user (yes or no); the main window's askUser.
    using Ask = std::function<bool(const QString& text, const QString& details, bool question)>;
    //! Tells the main window the outcome: text, whether it went well, details.
    using Tell = std::function<void(const QString& text, bool ok, const QString& details)>;

    ReceiveWindow(InputService* service, QString folder, Ask ask, Tell tell, QWidget* parent);
    ~ReceiveWindow() override;

    bool isWaiting() const { return m_waiting; }
    //! The path the next dump goes to.
    QString targetPath() const;

public slots:
    //! Starts waiting, or, while waiting, stops.
    void startOrStop();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillPorts();
    void finish(ReceiveOutcome outcome, const QString& portName);
    void setWaiting(bool waiting);
    void stop();

    InputService* m_service;
    QString m_folder;
    Ask m_ask;
    Tell m_tell;
    bool m_confirmedReplace = false;

    QComboBox* m_port = nullptr;
    QLineEdit* m_file = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_instructions = nullptr;
    QLabel* m_progress = nullptr;

    bool m_waiting = false;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<std::size_t> m_bytes{0};
};

}  // namespace voxtrail
