// The voice window; see VoiceWindow.h.
#include "VoiceWindow.h"

#include "DrawingPainter.h"
#include "VoiceDrawing.h"

#include <QPainter>

namespace voxtrail {
namespace {

// Holds either a drawing or a message: showVoice and showNoVoice each replace that state and ask
// for a repaint, and paintEvent draws whichever is held.
constexpr int kStartWidth = 900, kStartHeight = 690;

}  // namespace

VoiceWindow::VoiceWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("VoiceWindow");
    setWindowTitle("Voice");
    resize(kStartWidth, kStartHeight);
    setMinimumSize(kStartWidth / 4, kStartHeight / 4);
    // Qt does not erase the background under this attribute, so paintEvent must fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VoiceWindow::showVoice(const PackedVoice& voice, int number, const QString& bankName) {
    m_drawing = draw::drawVoice(voice, number);
    m_number = number;
    m_message.clear();
    setWindowTitle(QString("Voice %1 - %2").arg(number).arg(bankName));
    update();
}

void VoiceWindow::showNoVoice(const QString& why) {
    // An empty drawing is what sends paintEvent to the message branch; number 0 lies outside the
    // voices' 1..32.
    m_drawing.reset();
    m_number = 0;
    m_message = why;
    setWindowTitle("Voice");
    update();
}

void VoiceWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_drawing) {
        paintDrawing(painter, *m_drawing, QRectF(rect()));
    } else {
        painter.setPen(Qt::darkGray);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
}

}  // namespace voxtrail
