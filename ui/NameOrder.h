// The order of names in the file lists, as file managers sort: letters without regard
// to case, digit runs by their value (bank2 before bank10). Qt's collator gives this
// only when Qt is built with ICU, which Debian's Qt 6 is not.
#pragma once

#include <QSortFilterProxyModel>
#include <QStringView>

class QFileSystemModel;

namespace voxtrail {

//! Below zero when a sorts before b, zero only for equal names, above zero otherwise.
int compareNames(QStringView a, QStringView b);

//! A file-system model's entries in name order, kept as entries come and go.
class NameOrderModel : public QSortFilterProxyModel {
public:
    NameOrderModel(QFileSystemModel* files, QObject* parent);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QFileSystemModel* m_files;
};

}  // namespace voxtrail
