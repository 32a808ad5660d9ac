// Natural name order; see NameOrder.h.
#include "NameOrder.h"

#include <QFileSystemModel>

#include <algorithm>

namespace voxtrail {
namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

int compareNames(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the runs as numbers: leading zeros aside, the longer run is larger.
            while (i < a.size() - 1 && a[i] == u'0' && isDigit(a[i + 1])) ++i;
            while (j < b.size() - 1 && b[j] == u'0' && isDigit(b[j + 1])) ++j;
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            for (; i < endA; ++i, ++j) {
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            }
            continue;
        }
        const char16_t x = a[i].toCaseFolded().unicode();
        const char16_t y = b[j].toCaseFolded().unicode();
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Equal but for case or leading zeros: still one fixed order.
    return a.compare(b);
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
    // Greedy with one step back: a '*' first matches nothing, and grows by a character
    // each time what follows it fails.
    qsizetype n = 0;
    qsizetype m = 0;
    qsizetype starAt = -1;  // the last '*' seen in mask
    qsizetype resumeAt = 0; // where in name that '*' stops now
    auto same = [](QChar a, QChar b) { return a == b || a.toCaseFolded() == b.toCaseFolded(); };
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starAt = m++;
            resumeAt = n;
        } else if (m < mask.size() && (mask[m] == u'?' || same(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starAt >= 0) {
            m = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*') ++m;
    return m == mask.size();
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
