// Natural name order; see NameOrder.h.
#include "NameOrder.h"

#include <QFileSystemModel>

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

NameOrderModel::NameOrderModel(QFileSystemModel* files, QObject* parent)
    : QSortFilterProxyModel(parent), m_files(files) {
    setSourceModel(files);
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

bool NameOrderModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    return compareNames(m_files->fileName(left), m_files->fileName(right)) < 0;
}

}  // namespace voxtrail
