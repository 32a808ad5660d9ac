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

//! A file-system model's entries in name order, kept as entries come and go.
class NameOrderModel : public QSortFilterProxyModel {
public:
    NameOrderModel(QFileSystemModel* files, QObject* parent);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // A folder of 10,000 files is sorted again whenever the model sorts itself; keys
    // made once per entry keep that to plain text comparisons.
    QString keyOf(const QModelIndex& index) const;

    QFileSystemModel* m_files;
    mutable QHash<const void*, QString> m_keys;  // by the model's entry
};

}  // namespace voxtrail
