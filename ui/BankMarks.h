// Whether the files in the file list are sound banks: the check's verdict on a file, its
// mark remembered while the file stays as it was, and a mark on the icons of files that
// are not.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QStyledItemDelegate>

#include "VoiceSource.h"

namespace voxtrail {

struct BankVerdict {
    bool checked = false;  // false: not a regular file, or it could not be read
    bool sound = true;
    QStringList findings;  // in words: errors first, then warnings, each in the check's order
};

//! One finding of a file's check in words, its place first; name bytes above 127 as the
//! characters of those codes, as the patch box shows them.
QString findingInWords(const FileFinding& found);

//! The question asked before a whole bank goes out on channel; which names the bank.
QString wholeBankQuestion(const QString& which, int channel);

//! The one call from the window into the bank check.
BankVerdict checkBankForWindow(const QString& path);

//! icon (or nothing, where it is null) with the red badge that marks a file that is not sound.
QIcon notSoundIcon(const QIcon& icon, QSize size);

//! Verdicts by path. Whether a file is marked is remembered while the file's size and time
//! stay as they are; the findings in words, which only a picked or pointed at file shows,
//! are not kept (a broken bank can have hundreds): each call of verdict checks afresh.
class BankVerdicts {
public:
    //! Checked, and not a sound bank.
    bool marked(const QString& path);
    BankVerdict verdict(const QString& path);

private:
    struct Entry {
        qint64 size = -1;
        QDateTime modified;
        bool marked = false;
    };
    QHash<QString, Entry> m_entries;
};

//! Draws the file list's rows with a red mark on the icon of each file that is not a sound
//! bank. Only rows being painted are checked.
class BankMarkDelegate : public QStyledItemDelegate {
public:
    explicit BankMarkDelegate(QObject* parent);

    //! The verdict on a file, findings included.
    BankVerdict verdict(const QString& path) const { return m_verdicts.verdict(path); }
    //! True when the row's icon carries the mark.
    bool marks(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable BankVerdicts m_verdicts;
};

}  // namespace voxtrail
