// The library window's models: the archive's voices as rows (see bank/LibraryIndex.h), and
// the 32 slots of the bank being put together (see dx7/BankEdit.h).
#pragma once

#include "BankEdit.h"
#include "BankMarks.h"
#include "LibraryIndex.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QSet>

#include <cstdint>
#include <string>
#include <vector>

namespace voxtrail {

//! The voice name up to its first zero byte, as the window shows names (bytes above 127 as
//! the characters of those codes).
QString libraryNameText(const PackedVoice& voice);

//! The drag's data: the index rows of the voices dragged, in order.
inline constexpr const char* kLibraryRowsMime = "application/x-voxtrail-library-rows";

class LibraryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, File, Number, Algorithm, Copies, ColumnCount };

    explicit LibraryModel(QObject* parent = nullptr);

    //! Adds what the scan handed on; matching rows appear at the end.
    void append(LibraryBatch&& batch);
    //! Everything goes (a new scan).
    void clear();
    //! Shows the rows whose names match pattern (find's rule); onePerSound: each sound's
    //! first copy only.
    void setFilter(const QString& pattern, bool onePerSound);
    //! Shows exactly these index rows, in this order, with a distance to show in place of
    //! the copies (the similar voices of one).
    void showRows(std::vector<std::uint32_t> rows, std::vector<double> distances);
    bool showingChosenRows() const { return !m_distances.empty(); }
    //! The copies column counts near copies from now on: counts by index row, for the rows
    //! there are now (empty: exact copies again).
    void setNearCounts(std::vector<std::uint32_t> counts);
    bool countingNearCopies() const { return !m_nearCounts.empty(); }

    const LibraryIndex& library() const { return m_index; }
    //! The index row shown at row.
    std::uint32_t indexRow(int row) const { return m_shown[static_cast<std::size_t>(row)]; }
    //! The row that shows index row, or -1.
    int rowOf(std::uint32_t indexRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    LibraryIndex m_index;
    std::vector<std::uint32_t> m_shown;
    std::vector<double> m_distances;  // with showRows: each shown row's distance
    std::vector<std::uint32_t> m_nearCounts;  // by index row, when near copies are counted
    std::string m_latin1Pattern;
    bool m_onePerSound = false;
    // The last searches' rows while the list does not grow: a key taken back shows them
    // again at once.
    struct Search {
        std::string pattern;
        bool onePerSound;
        std::vector<std::uint32_t> rows;
    };
    std::vector<Search> m_recent;
    mutable BankVerdicts m_verdicts;
};

class BankModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit BankModel(QObject* parent = nullptr);

    BankEdit& bank() { return m_bank; }
    const BankEdit& bank() const { return m_bank; }
    //! Shows edit's slots from now on (an opened bank).
    void setBank(BankEdit edit);
    //! The slots have changed: every row is drawn again.
    void changed();
    //! The slots a drag would fill, drawn marked (empty: none).
    void setTargets(const std::vector<int>& filled);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    //! Renaming: the edit role takes a DX7 name (isDx7Name), as one change for undo.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override { return {QString::fromLatin1(kLibraryRowsMime)}; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    BankEdit m_bank;
    QSet<int> m_targets;
};

}  // namespace voxtrail
