// The file lists' icon provider; see FileIconProvider.h.
#include "FileIconProvider.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

namespace voxtrail {

FileIconProvider::FileIconProvider()
    : m_folder(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      m_file(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      m_drive(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon)) {}

QIcon FileIconProvider::icon(IconType type) const {
    if (type == Computer || type == Drive || type == Network) return m_drive;
    return type == File ? m_file : m_folder;
}

QIcon FileIconProvider::icon(const QFileInfo& info) const {
    // isRoot and isDir use what the model's listing already knows.
    if (info.isRoot()) return m_drive;
    return info.isDir() ? m_folder : m_file;
}

QString FileIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QStringLiteral("Folder");
    if (info.suffix().compare(QLatin1String("syx"), Qt::CaseInsensitive) == 0) return bankType();
    return QStringLiteral("File");
}

QString FileIconProvider::bankType() {
    return QStringLiteral("DX7 bank");
}

}  // namespace voxtrail
