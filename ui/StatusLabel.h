// Label1: what the last action came to, in the colour of its outcome. The designed words
// come first, then the first line of the reason; a text too long for the designed place
// takes the width of the right-hand column, between the button and the window's bottom
// edge, and is cut in the middle of its reason. The whole text is shown on hover.
#pragma once

#include <QColor>
#include <QLabel>
#include <QRect>
#include <QString>

#include <functional>

namespace voxtrail {

class StatusLabel : public QLabel {
    Q_OBJECT

public:
    //! designed: the place of the design; wideLeft and wideWidth: the column a longer text
    //! takes, above clientHeight; lowestTop: the highest a longer text may go (under the button).
    StatusLabel(QRect designed, int wideLeft, int wideWidth, int clientHeight,
                std::function<int()> lowestTop, QWidget* parent);

    //! Shows text in colour, with detail (its first line after the text; all on hover).
    void showStatus(const QString& text, const QColor& colour, const QString& detail = {});

private:
    QRect m_designed;
    int m_wideLeft;
    int m_wideWidth;
    int m_clientHeight;
    std::function<int()> m_lowestTop;
};

}  // namespace voxtrail
