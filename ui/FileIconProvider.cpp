// The file lists' icon provider; see FileIconProvider.h.
#include "FileIconProvider.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace voxtrail {
namespace {

// The icons are drawn here rather than taken from the desktop's icon theme: looking a
// theme up costs the window's start more time and memory than all else in it.
constexpr int kIconSize = 16;

// Bank is drawn as File with a coloured bar added, so the two share one case in drawIcon.
enum class Shape { Folder, File, Bank, Drive };

// Draws one icon in pixel coordinates on a 16 by 16 pixmap. The outlines sit on half coordinates
// so that the one-pixel pen, centred on its line, covers whole pixels instead of blurring over
// two.
QIcon drawIcon(Shape shape) {
    QPixmap pixmap(kIconSize, kIconSize);
    // A new pixmap's contents are undefined, so it has to be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor outline(90, 90, 90);
    painter.setPen(QPen(outline, 1));
    switch (shape) {
        case Shape::Folder: {
            QPainterPath tab;
            tab.addRoundedRect(QRectF(1.5, 2.5, 6, 3), 1, 1);
            painter.setBrush(QColor(226, 176, 64));
            painter.drawPath(tab);
            painter.setBrush(QColor(244, 204, 96));
            painter.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
            break;
        }
        case Shape::File:
        case Shape::Bank: {
            QPainterPath page;
            page.moveTo(3.5, 1.5);
            page.lineTo(9.5, 1.5);
            page.lineTo(12.5, 4.5);
            page.lineTo(12.5, 14.5);
            page.lineTo(3.5, 14.5);
            page.closeSubpath();
            painter.setBrush(Qt::white);
            painter.drawPath(page);
            painter.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
            painter.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
            if (shape == Shape::Bank) {  // a row of keys: a bank of voices
                // Without this the bar would get the grey outline as well.
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(40, 90, 170));
                painter.drawRect(QRectF(4.5, 8, 7, 4));
            }
            break;
        }
        case Shape::Drive:
            painter.setBrush(QColor(200, 200, 200));
            painter.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.5, 1.5);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(60, 160, 60));
            painter.drawEllipse(QRectF(11, 8, 2, 2));
            break;
    }
    // Painting has to finish before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

// Goes by what follows the last dot, in either case: "a.b.SYX" counts, a file named just "syx"
// does not. The contents are not read.
bool isBank(const QFileInfo& info) {
    return info.suffix().compare(QLatin1String("syx"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Draws all the icons up front. Pixmaps need a running GUI application, so a provider can't be
// made before that exists.
FileIconProvider::FileIconProvider()
    : m_folder(drawIcon(Shape::Folder)), m_file(drawIcon(Shape::File)), m_bank(drawIcon(Shape::Bank)),
      m_drive(drawIcon(Shape::Drive)) {}

// Types other than drives and plain files, such as the desktop or the trash can, fall back to the
// folder icon.
QIcon FileIconProvider::icon(IconType type) const {
    if (type == Computer || type == Drive || type == Network) return m_drive;
    return type == File ? m_file : m_folder;
}

QIcon FileIconProvider::icon(const QFileInfo& info) const {
    // isRoot and isDir use what the model's listing already knows.
    if (info.isRoot()) return m_drive;
    // Tested before the suffix, so a folder named "old.syx" still looks like a folder.
    if (info.isDir()) return m_folder;
    return isBank(info) ? m_bank : m_file;
}

// Has no separate answer for a root: it is a directory and reads "Folder", although icon gives it
// the drive picture.
QString FileIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QStringLiteral("Folder");
    if (isBank(info)) return bankType();
    return QStringLiteral("File");
}

QString FileIconProvider::bankType() {
    return QStringLiteral("DX7 bank");
}

}  // namespace voxtrail
