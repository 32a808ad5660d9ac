// The order of names in the file lists, as file managers sort: letters without regard
// to case, digit runs by their value (bank2 before bank10). Qt's collator gives this
// only when Qt is built with ICU, which Debian's Qt 6 is not.
#pragma once

#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringView>

class QFileSystemModel;

namespace voxtrail {

//! Below zero when a sorts before b, zero only for equal names, above zero otherwise.
int compareNames(QStringView a, QStringView b);

//! A text whose plain order is the name order of compareNames (up to ties between
//! names that differ only in case or leading zeros).
QString nameSortKey(QStringView name);

//! Whether name matches mask, a file-dialog pattern: '*' stands for any run of
//! characters, '?' for one; letters match without regard to case.
bool matchesMask(QStringView name, QStringView mask);

//! A file-system model's names in name order, kept as entries come and go; only the
//! name column. With a mask set, files whose names do not match it are left out
//! (folders stay).
class NameOrderModel : public QSortFilterProxyModel {
public:
    NameOrderModel(QFileSystemModel* files, QObject* parent);

    void setNameMask(const QString& mask);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // A folder of 10,000 files is sorted again whenever the model sorts itself; keys
    // made once per entry keep that to plain text comparisons.
    QString keyOf(const QModelIndex& index) const;

    QFileSystemModel* m_files;
    QString m_mask;  // empty or "*": every file
    mutable QHash<const void*, QString> m_keys;  // by the model's entry
};

}  // namespace voxtrail
