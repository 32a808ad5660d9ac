// The find field; see VoiceFinder.h.
#include "VoiceFinder.h"

#include "LibraryModel.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace voxtrail {
namespace {

// Runs a popup that matches typed text against voice names held in memory. open starts a scan when
// the folder differs from the last one, and the scan's batches are queued to the window's thread,
// where they fill m_index. Until the last batch arrives m_ready stays false, so search only
// empties the list and pick returns at once. After that, search fills the list and m_rows in step,
// and pick uses m_rows to turn the current row into the file and number it emits.
constexpr QSize kPopupSize{360, 260};

}  // namespace

VoiceFinder::VoiceFinder(QToolButton* button)
    : QFrame(button->window(), Qt::Popup), m_button(button) {
    setObjectName("FindPopup");
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    resize(kPopupSize);

    m_field = new QLineEdit(this);
    m_field->setObjectName("FindField");
    m_field->setPlaceholderText("Voice name: part of it, or with * and ?");
    m_field->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    m_list->setObjectName("FindMatches");
    m_list->setUniformItemSizes(true);
    m_state = new QLabel(this);
    m_state->setObjectName("FindState");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addWidget(m_field);
    layout->addWidget(m_list);
    layout->addWidget(m_state);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Enter with no current row takes the first match; with an empty list the row stays -1 and
        // pick returns.
        if (m_list->currentRow() < 0 && m_list->count() > 0) m_list->setCurrentRow(0);
        pick();
    });
    connect(m_list, &QListWidget::itemActivated, this, [this] { pick(); });
    connect(m_list, &QListWidget::itemClicked, this, [this] { pick(); });
}

VoiceFinder::~VoiceFinder() = default;

void VoiceFinder::open(const QString& folder) {
    const QString path = QDir::cleanPath(folder);
    // cleanPath drops a trailing slash, so "/a/b/" and "/a/b" count as one folder. startScan sets
    // m_folder at once, so reopening during a scan does not restart it.
    if (m_folder != path) startScan(path);
    const QPoint below = m_button->mapToGlobal(QPoint(0, m_button->height() + 2));
    move(below);
    show();
    m_field->setFocus();
    m_field->selectAll();
    // Reopening leaves the text unchanged, which sends no textChanged, so the list is refreshed
    // here.
    search(m_field->text());
}

void VoiceFinder::startScan(const QString& folder) {
    // The old scan is stopped before the index is emptied. Batches it has already queued carry the
    // old folder name, which no longer equals m_folder.
    m_scan.stop();
    m_index.clear();
    m_ready = false;
    m_folder = folder;
    m_state->setText("Reading the folder and its subfolders...");
    LibraryScan::Callbacks callbacks;
    // Each batch is handed to the window's thread; a batch of a scan given up since (for
    // another folder) is left alone. The worker is stopped before this object goes.
    callbacks.onBatch = [this, folder](LibraryBatch&& batch, const LibraryProgress& progress) {
        // The queued call may run after this callback has returned, so it shares ownership of the
        // batch and keeps its own copy of finished.
        auto shared = std::make_shared<LibraryBatch>(std::move(batch));
        QMetaObject::invokeMethod(
            this,
            [this, folder, shared, finished = progress.finished] {
                if (folder != m_folder || m_ready) return;
                m_index.append(std::move(*shared));
                if (!finished) return;
                m_ready = true;
                search(m_field->text());
                emit indexReady();
            },
            Qt::QueuedConnection);
    };
    m_scan.start({QFile::encodeName(folder).toStdString()}, std::move(callbacks));
}

bool VoiceFinder::search(const QString& text) {
    m_list->clear();
    m_rows.clear();
    // The state label is left alone, so it keeps the reading message during a scan.
    if (!m_ready) return false;
    const std::string pattern = text.toLatin1().toStdString();
    if (pattern.empty()) {
        const std::size_t voices = m_index.size(), files = m_index.fileCount();
        m_state->setText(QString("%1 %2 in %3 %4")
                             .arg(voices)
                             .arg(voices == 1 ? "voice" : "voices")
                             .arg(files)
                             .arg(files == 1 ? "file" : "files"));
        return true;
    }
    const std::vector<std::uint32_t> found = m_index.filter(pattern, false);
    QStringList lines;
    // With 1200 matches, 500 rows are listed, but the label still says 1200 because it counts
    // found.
    for (std::size_t k = 0; k < found.size() && k < static_cast<std::size_t>(kMostListed); ++k) {
        const LibraryVoice& v = m_index.voice(found[k]);
        lines << QString("%1  %2:%3")
                     .arg(libraryNameText(v.voice),
                          QFile::decodeName(m_index.file(v.file).shownPath.c_str()))
                     .arg(v.number);
        m_rows.push_back(found[k]);
    }
    m_list->addItems(lines);
    const std::size_t count = found.size();
    m_state->setText(count > static_cast<std::size_t>(kMostListed)
                         ? QString("%1 matches, the first %2 listed").arg(count).arg(kMostListed)
                         : QString(count == 1 ? "%1 match" : "%1 matches").arg(count));
    return true;
}

void VoiceFinder::pick() {
    const int row = m_list->currentRow();
    if (!m_ready || row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const LibraryVoice& v = m_index.voice(m_rows[static_cast<std::size_t>(row)]);
    hide();
    // The list shows shownPath, while the signal carries path.
    emit picked(QFile::decodeName(m_index.file(v.file).path.c_str()), v.number);
}

}  // namespace voxtrail
