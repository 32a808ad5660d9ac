// Bank verdicts and the file list's marks; see BankMarks.h.
#include "BankMarks.h"

#include "BankCheck.h"
#include "VoiceSource.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace voxtrail {

// Judges voice bank files and badges the unsound ones in a file list. One function opens a file,
// runs the voice check and returns a verdict with its findings in words; a path that is no regular
// file or doesn't open gives a verdict left at its defaults. The per-path cache reduces that
// verdict to one flag, kept with the file's size and modification time. While a row's style is
// prepared, the delegate asks the cache and paints the badge over the row's icon.
BankVerdict checkBankForWindow(const QString& path) {
    BankVerdict verdict;
    // Only regular files: reading a FIFO or a device could wait for ever.
    if (!QFileInfo(path).isFile()) return verdict;
    // The check the command line makes, of every DX7 block the file holds.
    const VoiceSource source = openVoiceSource(QFile::encodeName(path).toStdString());
    if (!source) return verdict;
    const FileCheck check = checkVoiceSource(source);
    verdict.checked = true;
    verdict.sound = check.sound();
    // What makes the file unsound comes first, then the warnings, each in the check's order.
    std::vector<FileFinding> findings = check.findings;
    // Warning A, error B, warning C, error D come out as B, D, A, C.
    std::stable_partition(findings.begin(), findings.end(), [](const FileFinding& f) {
        return f.finding.severity == BankFinding::Severity::Error;
    });
    for (const FileFinding& found : findings) verdict.findings << findingInWords(found);
    return verdict;
}

QString findingInWords(const FileFinding& found) {
    const BankFinding& finding = found.finding;
    // The name's bytes are read as Latin-1 and passed on as UTF-8, which fromStdString expects.
    const QString name =
        QString::fromLatin1(finding.voiceName.data(), static_cast<qsizetype>(finding.voiceName.size()));
    return QString::fromStdString(found.where + describeFinding(finding, name.toStdString()));
}

QString wholeBankQuestion(const QString& which, int channel) {
    return "Send " + which + " as a whole bank on channel " + QString::number(channel) +
           "?\n\nIt replaces all 32 voices in the synthesizer's internal memory. "
           "The synthesizer's memory protect must be off.";
}

bool BankVerdicts::marked(const QString& path) {
    const QFileInfo info(path);
    // Both are taken before the check, so a file that changes while it is read no longer matches
    // its entry and is checked again.
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    const auto it = m_entries.constFind(path);
    if (it != m_entries.constEnd() && it->size == size && it->modified == modified)
        return it->marked;
    const BankVerdict verdict = checkBankForWindow(path);
    // A file that could not be checked stays unmarked, and that answer is cached too.
    const bool marked = verdict.checked && !verdict.sound;
    m_entries.insert(path, Entry{size, modified, marked});
    return marked;
}

// Reads the file on every call, then refreshes the entry so that marked() can answer without
// another read.
BankVerdict BankVerdicts::verdict(const QString& path) {
    const QFileInfo info(path);
    BankVerdict verdict = checkBankForWindow(path);
    m_entries.insert(path, Entry{info.size(), info.lastModified(), verdict.checked && !verdict.sound});
    return verdict;
}

BankMarkDelegate::BankMarkDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

bool BankMarkDelegate::marks(const QModelIndex& index) const {
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (path.isEmpty()) return false;
    return m_verdicts.marked(path);
}

QIcon notSoundIcon(const QIcon& icon, QSize size) {
    // The icon with a red badge in its lower right corner.
    QPixmap pixmap = icon.pixmap(size);
    if (pixmap.isNull()) {
        pixmap = QPixmap(size);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a 16 by 16 icon the badge is 9.6 wide and starts at 6.4; the exclamation mark's stroke
    // is 1.6.
    const qreal side = size.width() * 0.6;
    const QRectF badge(size.width() - side, size.height() - side, side, side);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(QColor(210, 0, 0));
    painter.drawEllipse(badge);
    painter.setPen(QPen(Qt::white, std::max(1.0, side / 6)));
    painter.drawLine(QPointF(badge.center().x(), badge.top() + side * 0.22),
                     QPointF(badge.center().x(), badge.top() + side * 0.58));
    painter.drawPoint(QPointF(badge.center().x(), badge.top() + side * 0.78));
    painter.end();
    return QIcon(pixmap);
}

void BankMarkDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    // The base class fills in the model's icon first, as the badge is drawn over it.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!marks(index)) return;
    const QSize size = option->decorationSize.isValid() ? option->decorationSize : QSize(16, 16);
    option->icon = notSoundIcon(option->icon, size);
    // Without this flag a row that had no icon would not show the badge.
    option->features |= QStyleOptionViewItem::HasDecoration;
}

}  // namespace voxtrail
