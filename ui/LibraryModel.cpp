// The library window's models; see LibraryModel.h.
#include "LibraryModel.h"

#include "VoiceName.h"

#include <QApplication>
#include <QBrush>
#include <QDataStream>
#include <QFile>
#include <QFont>
#include <QIODevice>
#include <QMimeData>
#include <QPalette>

namespace voxtrail {

// Feeds two Qt views: a table of the voices in a library index, and a list of the slots of one
// bank being edited. The table never copies voices: m_shown holds index row numbers in display
// order, and data goes through it to reach a voice and its file. Searches, appended batches and
// showRows change m_shown, each between the begin and end calls that views rely on. Drags out of
// the table carry index rows. The bank list has a fixed number of rows and changes only in
// content.
QString libraryNameText(const PackedVoice& voice) {
    const std::string_view name = nameUpToZero(voiceName(voice));
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

LibraryModel::LibraryModel(QObject* parent) : QAbstractTableModel(parent) {}

// Adds a batch and filters only the new voices: with 500 in the index, a batch of 40 is searched
// from row 500 on. Rows chosen through showRows are left as they are.
void LibraryModel::append(LibraryBatch&& batch) {
    const std::size_t from = m_index.size();
    m_index.append(std::move(batch));
    // Remembered searches lack the new voices and would hide them if reused.
    m_recent.clear();
    if (showingChosenRows()) return;
    std::vector<std::uint32_t> rows = m_index.filter(m_latin1Pattern, m_onePerSound, from);
    if (!rows.empty()) {
        const int first = static_cast<int>(m_shown.size());
        // The last row is inclusive: 3 rows added to 10 are announced as 10 to 12. An empty range
        // can't be announced, hence the test above.
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        m_shown.insert(m_shown.end(), rows.begin(), rows.end());
        endInsertRows();
    }
    // New copies change the counts of rows already shown.
    if (!m_shown.empty() && from > 0)
        emit dataChanged(index(0, Copies), index(static_cast<int>(m_shown.size()) - 1, Copies));
}

// Counts are looked up by index row, not table row, so they survive a change of filter. The header
// is announced too because its title depends on them.
void LibraryModel::setNearCounts(std::vector<std::uint32_t> counts) {
    m_nearCounts = std::move(counts);
    emit headerDataChanged(Qt::Horizontal, Copies, Copies);
    if (!m_shown.empty()) emit dataChanged(index(0, Copies), index(rowCount() - 1, Copies));
}

// The pattern and onePerSound stay, so batches appended afterwards are still filtered by them.
void LibraryModel::clear() {
    beginResetModel();
    m_recent.clear();
    m_nearCounts.clear();
    m_index.clear();
    m_shown.clear();
    m_distances.clear();
    endResetModel();
}

void LibraryModel::setFilter(const QString& pattern, bool onePerSound) {
    // Typed text as name bytes: characters past Latin-1 match no name.
    const std::string latin1 = pattern.toLatin1().toStdString();
    std::vector<std::uint32_t> rows;
    const auto recent = std::find_if(m_recent.begin(), m_recent.end(), [&](const Search& s) {
        return s.pattern == latin1 && s.onePerSound == onePerSound;
    });
    // Takes the cheapest source of rows: a remembered search, then the rows shown, then the whole
    // index. Narrowing needs the old pattern to be part of the new one, as "BRA" is of "BRASS",
    // both to be plain, and the same onePerSound; rows from showRows are no basis for it.
    if (recent != m_recent.end()) {
        rows = recent->rows;
    } else if (!showingChosenRows() && onePerSound == m_onePerSound && !m_latin1Pattern.empty() &&
               LibraryIndex::plainPattern(m_latin1Pattern) && LibraryIndex::plainPattern(latin1) &&
               latin1.find(m_latin1Pattern) != std::string::npos) {
        // More of a name typed: its matches are among the rows shown.
        rows = m_index.filterAmong(m_shown, latin1);
    } else {
        rows = m_index.filter(latin1, onePerSound);
    }
    constexpr std::size_t kRecentSearches = 8;
    if (recent == m_recent.end()) {
        // Drops the search entered first, so the ninth pushes out the first. Reusing a search does
        // not move it back.
        if (m_recent.size() == kRecentSearches) m_recent.erase(m_recent.begin());
        m_recent.push_back({latin1, onePerSound, rows});
    }
    // The rows were worked out before this point because narrowing still reads the old m_shown.
    beginResetModel();
    m_latin1Pattern = latin1;
    m_onePerSound = onePerSound;
    // Distances belong to the rows of the last showRows and would not match these.
    m_distances.clear();
    m_shown = std::move(rows);
    endResetModel();
}

// The two lists run in parallel: distances[i] belongs to rows[i]. data reads the distance by table
// row without checking the length, so they must be equally long.
void LibraryModel::showRows(std::vector<std::uint32_t> rows, std::vector<double> distances) {
    beginResetModel();
    m_shown = std::move(rows);
    m_distances = std::move(distances);
    endResetModel();
}

// Returns the table row of an index row, or -1 when it is not shown. Search results ascend, so a
// binary search does: in 2, 5, 9, looking for 5 gives 1, and 6 lands on 9 and gives -1. Chosen
// rows may come in any order and are scanned.
int LibraryModel::rowOf(std::uint32_t indexRow) const {
    const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), indexRow);
    if (!showingChosenRows()) {
        return at != m_shown.end() && *at == indexRow ? static_cast<int>(at - m_shown.begin()) : -1;
    }
    const auto found = std::find(m_shown.begin(), m_shown.end(), indexRow);
    return found == m_shown.end() ? -1 : static_cast<int>(found - m_shown.begin());
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::uint32_t row = m_shown[static_cast<std::size_t>(index.row())];
    const LibraryVoice& v = m_index.voice(row);
    const LibraryFile& file = m_index.file(v.file);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Name: return libraryNameText(v.voice);
                case File: return QFile::decodeName(file.shownPath.c_str());
                case Number: return v.number;
                // The field counts from 0, the display from 1.
                case Algorithm: return sentField(v.voice, Field::ALG) + 1;
                case Copies:
                    if (showingChosenRows())
                        return QString::number(m_distances[static_cast<std::size_t>(index.row())], 'f', 2);
                    // A voice appended after the near counts were set lies past their end and
                    // shows its copies instead.
                    if (row < m_nearCounts.size()) return m_nearCounts[row];
                    return m_index.copies(row);
                default: return {};
            }
        case Qt::ToolTipRole:
            if (index.column() == File) {
                QString tip = QFile::decodeName(file.path.c_str());
                if (!file.damage.empty()) tip += "\n" + QString::fromStdString(file.damage);
                // This checks the file afresh each time, so it belongs in the tooltip, asked for
                // one cell at a time, and not in a role used for painting.
                const BankVerdict verdict = m_verdicts.verdict(QFile::decodeName(file.path.c_str()));
                if (verdict.checked && !verdict.sound) tip += "\n" + verdict.findings.join('\n');
                return tip;
            }
            return {};
        case Qt::DecorationRole:
            if (index.column() == File) {
                // Marked as the main window marks a file that is not sound; checked only
                // for the rows drawn, and remembered while the file stays as it is.
                if (m_verdicts.marked(QFile::decodeName(file.path.c_str())) || !file.damage.empty())
                    return notSoundIcon(QIcon(), QSize(16, 16));
            }
            return {};
        case Qt::TextAlignmentRole:
            // Relies on the column order: Number and all columns after it are right-aligned.
            if (index.column() >= Number) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

QVariant LibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name: return QStringLiteral("Name");
        case File: return QStringLiteral("File");
        case Number: return QStringLiteral("No.");
        case Algorithm: return QStringLiteral("Alg");
        case Copies:
            // Must test in the same order as the Copies cell in data, so that the title fits the
            // values.
            return showingChosenRows()     ? QStringLiteral("Distance")
                   : countingNearCopies() ? QStringLiteral("Near")
                                          : QStringLiteral("Copies");
        default: return {};
    }
}

Qt::ItemFlags LibraryModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList LibraryModel::mimeTypes() const {
    return {QString::fromLatin1(kLibraryRowsMime)};
}

QMimeData* LibraryModel::mimeData(const QModelIndexList& indexes) const {
    // Each row once, in list order, whichever cell of it was picked.
    std::vector<int> rows;
    // A selected row arrives once per selected column, so cells in rows 4, 4 and 2 become 2 and 4
    // after sorting and removing repeats.
    for (const QModelIndex& index : indexes) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Index rows, unlike table rows, keep their meaning if the filter changes before the drop.
    for (const int row : rows) out << quint32(indexRow(row));
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kLibraryRowsMime), bytes);
    return data;
}

BankModel::BankModel(QObject* parent) : QAbstractListModel(parent) {}

void BankModel::setBank(BankEdit edit) {
    beginResetModel();
    m_bank = std::move(edit);
    // Targets are slot numbers in the previous bank.
    m_targets.clear();
    endResetModel();
}

void BankModel::changed() {
    emit dataChanged(index(0), index(BankEdit::kSlots - 1));
}

// Compares as sets, so order and repeats don't matter: 3, 1, 3 equals 1, 3. An unchanged set
// returns early and spares a repaint of every slot.
void BankModel::setTargets(const std::vector<int>& filled) {
    QSet<int> targets(filled.begin(), filled.end());
    if (targets == m_targets) return;
    m_targets = std::move(targets);
    changed();
}

int BankModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : BankEdit::kSlots;
}

QVariant BankModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const PackedVoice& voice = m_bank.slot(index.row());
    switch (role) {
        case Qt::DisplayRole:
            // Pads the number to two places, which lines the names up in the monospace font given
            // below.
            return QString("%1  %2").arg(index.row() + 1, 2).arg(libraryNameText(voice));
        case Qt::EditRole: {
            // The editor gets the name without its trailing spaces, so typing can go on right
            // after the last letter.
            QString name = libraryNameText(voice);
            while (name.endsWith(' ')) name.chop(1);
            return name;
        }
        case Qt::ForegroundRole:
            if (BankEdit::isFree(voice))
                return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        case Qt::BackgroundRole:
            if (m_targets.contains(index.row())) return QApplication::palette().brush(QPalette::Highlight).color().lighter(160);
            return {};
        case Qt::FontRole: {
            QFont font = QFont("monospace");
            font.setStyleHint(QFont::TypeWriter);
            return font;
        }
        default:
            return {};
    }
}

// Returning false tells the view that the edit was refused; the slot is announced as changed only
// once rename has accepted the name.
bool BankModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const QByteArray name = value.toString().toLatin1();
    if (value.toString().size() != name.size()) return false;
    if (!m_bank.rename(index.row(), std::string_view(name.constData(), static_cast<std::size_t>(name.size()))))
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags BankModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space outside the rows, so drops are accepted there too.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled |
           Qt::ItemNeverHasChildren;
}

}  // namespace voxtrail
