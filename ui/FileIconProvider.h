// Icons and type names for the file lists, decided from the name alone: Qt's own
// provider opens every file to find its type, which freezes the window in a large folder.
#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>

namespace voxtrail {

class FileIconProvider : public QAbstractFileIconProvider {
public:
    FileIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    //! The type shown for a .syx file.
    static QString bankType();

private:
    // Made once on the GUI thread; the models' gatherer thread only copies them.
    QIcon m_folder;
    QIcon m_file;
    QIcon m_bank;
    QIcon m_drive;
};

}  // namespace voxtrail
