// Backing up the synthesizer from the window: pick an input port and a file, wait for a
// DX7 voice or bank dump (with Stop, and the instrument's instructions on screen), and
// write it by the careful writer, replacing an existing file only when the user agrees.
// The wait and the keeping are the core's ReceiveWorker; the window renders what it tells.
#pragma once

#include "ReceiveWorker.h"

#include <QDialog>

#include <functional>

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
    //! port: the port's name as the input service lists it; target: the file asked for.
    void finish(const ReceiveReport& report, const QString& portName, const std::string& port,
                const std::string& target);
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
    ReceiveWorker m_worker;  // last: stopped and waited for before the rest goes
};

}  // namespace voxtrail
