// Natural name order; see NameOrder.h.
#include "NameOrder.h"

#include "NaturalOrder.h"

#include <QFileSystemModel>

#include <algorithm>

namespace voxtrail {
namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

int compareNames(QStringView a, QStringView b) {
    return compareNatural(
        a, b, [](QChar c) { return c.toCaseFolded().unicode(); }, isDigit);
}

QString nameSortKey(QStringView name) {
    // Letters folded to one case; a run of digits becomes '0', a character that grows
    // with the run's length (leading zeros dropped), then the digits: a longer number
    // sorts after a shorter one, and numbers before letters, as compareNames has it.
    QString key;
    key.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            key += name[i].toCaseFolded();
            ++i;
            continue;
        }
        qsizetype start = i;
        while (start < name.size() - 1 && name[start] == u'0' && isDigit(name[start + 1])) ++start;
        qsizetype end = start;
        while (end < name.size() && isDigit(name[end])) ++end;
        key += u'0';
        key += QChar(static_cast<char16_t>(0x30 + std::min<qsizetype>(end - start, 0xFFCF)));
        key += name.sliced(start, end - start);
        i = end;
    }
    return key;
}

bool matchesMask(QStringView name, QStringView mask) {
    return matchesPattern(name, mask, [](QChar a, QChar b) {
        return a == b || a.toCaseFolded() == b.toCaseFolded();
    });
}

NameOrderModel::NameOrderModel(QFileSystemModel* files, QObject* parent)
    : QSortFilterProxyModel(parent), m_files(files) {
    // Entries that go may be replaced by others at the same place in memory.
    connect(files, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_keys.clear(); });
    connect(files, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_keys.clear(); });
    setSourceModel(files);
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

QString NameOrderModel::keyOf(const QModelIndex& index) const {
    auto found = m_keys.constFind(index.internalPointer());
    if (found == m_keys.constEnd()) found = m_keys.insert(index.internalPointer(), nameSortKey(m_files->fileName(index)));
    return *found;
}

void NameOrderModel::setNameMask(const QString& mask) {
    if (mask == m_mask) return;
    m_mask = mask;
    invalidateRowsFilter();
}

bool NameOrderModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const {
    return sourceColumn == 0;
}

bool NameOrderModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (m_mask.isEmpty() || m_mask == u"*") return true;
    const QModelIndex entry = m_files->index(sourceRow, 0, sourceParent);
    return m_files->isDir(entry) || matchesMask(m_files->fileName(entry), m_mask);
}

bool NameOrderModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int byKey = QString::compare(keyOf(left), keyOf(right));
    if (byKey != 0) return byKey < 0;
    return m_files->fileName(left) < m_files->fileName(right);
}

}  // namespace voxtrail
