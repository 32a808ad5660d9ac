// A window that shows the picture of one voice (see draw/VoiceDrawing.h), scaled to the
// window; the main window tells it which voice to show.
#pragma once

#include "Drawing.h"
#include "PackedVoice.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace voxtrail {

class VoiceWindow : public QWidget {
    Q_OBJECT

public:
    explicit VoiceWindow(QWidget* parent = nullptr);

    //! Shows voice number (1..32) of the bank named bankName.
    void showVoice(const PackedVoice& voice, int number, const QString& bankName);
    //! Shows no voice, only why not ("No patch selected", ...).
    void showNoVoice(const QString& why);

    //! The picture shown, if a voice is shown.
    const std::optional<draw::Drawing>& drawing() const { return m_drawing; }
    int shownNumber() const { return m_number; }
    const QString& message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<draw::Drawing> m_drawing;
    int m_number = 0;
    QString m_message;
};

}  // namespace voxtrail
