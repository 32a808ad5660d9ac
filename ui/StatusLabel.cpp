// The status label; see StatusLabel.h.
#include "StatusLabel.h"

#include <QFontMetrics>
#include <QPalette>

#include <algorithm>

namespace voxtrail {

StatusLabel::StatusLabel(QRect designed, int wideLeft, int wideWidth, int clientHeight,
                         std::function<int()> lowestTop, QWidget* parent)
    : QLabel(parent),
      m_designed(designed),
      m_wideLeft(wideLeft),
      m_wideWidth(wideWidth),
      m_clientHeight(clientHeight),
      m_lowestTop(std::move(lowestTop)) {
    setObjectName("Label1");
    setAutoFillBackground(true);
}

namespace {

// Control characters (from a file name, a voice name) as \xNN, as the terminal shows them:
// a label would draw them as empty boxes. Line ends separate the detail's lines.
QString shownSafely(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u != '\n' && (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))) {
            out += "\\x" + QString::number(u, 16).toUpper().rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void StatusLabel::showStatus(const QString& rawText, const QColor& colour,
                             const QString& rawDetail) {
    const QString text = shownSafely(rawText);
    const QString detail = shownSafely(rawDetail);
    // The designed words first, then the reason's first line; the whole of both on hover.
    const QString firstLine = detail.section('\n', 0, 0);
    const QString full = firstLine.isEmpty() ? text : text + " " + firstLine;
    setToolTip(detail.isEmpty() ? QString() : text + "\n" + detail);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, colour);
    setPalette(shade);
    const QFontMetrics metrics = fontMetrics();
    // The design's 57 pixels hold "Ready"; longer texts get the column's width.
    if (metrics.horizontalAdvance(full) <= m_designed.width()) {
        setText(full);
        setWordWrap(false);
        setGeometry(QRect(m_designed.topLeft(), m_designed.size().expandedTo(sizeHint())));
        return;
    }
    // Between the button and the window's bottom edge (the progress bar is hidden whenever
    // there is something to say): a text that needs more is cut in its middle, where long
    // paths have their least telling part.
    const int top = m_lowestTop();
    const int width = m_wideWidth - 2 * margin();
    const int most = m_clientHeight - 2 - top;
    const auto needed = [&](const QString& shown) {
        return metrics.boundingRect(QRect(0, 0, width, 10 * m_clientHeight), Qt::TextWordWrap,
                                    shown);
    };
    const auto fits = [&](const QString& shown) {
        const QRect rect = needed(shown);
        return rect.height() + 2 * margin() + 2 <= most && rect.width() <= width;
    };
    // The reason is cut first, the designed words only when they alone are too long.
    QString shown = full;
    const QString reason = full.mid(text.size());
    for (int budget = metrics.horizontalAdvance(reason); budget > 0 && !fits(shown);
         budget -= std::max(4, budget / 20))
        shown = text + metrics.elidedText(reason, Qt::ElideMiddle, budget);
    if (!fits(shown)) shown = text;
    for (int budget = metrics.horizontalAdvance(text); budget > 0 && !fits(shown);
         budget -= std::max(4, budget / 20))
        shown = metrics.elidedText(text, Qt::ElideMiddle, budget);
    if (shown != full && detail.isEmpty()) setToolTip(full);
    setText(shown);
    setWordWrap(true);
    const int labelHeight =
        std::min(most, std::max({m_designed.height(), heightForWidth(m_wideWidth),
                                 needed(shown).height() + 2 * margin() + 2}));
    // Raised as far as needed to stay in the window, never above the button.
    const int labelTop =
        std::max(top, std::min(m_designed.top(), m_clientHeight - 2 - labelHeight));
    setGeometry(m_wideLeft, labelTop, m_wideWidth, labelHeight);
}

}  // namespace voxtrail
