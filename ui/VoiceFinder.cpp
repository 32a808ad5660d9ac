// The find field; see VoiceFinder.h.
#include "VoiceFinder.h"

#include "ArchiveScan.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace voxtrail {
namespace {

constexpr QSize kPopupSize{360, 260};

QString nameText(const std::array<char, 10>& name) {
    std::string_view bytes(name.data(), name.size());
    bytes = bytes.substr(0, bytes.find('\0'));
    // As the patch list shows names: bytes above 127 as the characters of those codes.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A magnifier, drawn here for systems whose icon theme has none.
QIcon drawnMagnifier(const QColor& ink) {
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double unit = size / 16.0;
        painter.setPen(QPen(ink, 1.6 * unit, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(QRectF(2 * unit, 2 * unit, 8 * unit, 8 * unit));
        painter.setPen(QPen(ink, 2.4 * unit, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(9.5 * unit, 9.5 * unit), QPointF(14 * unit, 14 * unit));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

VoiceFinder::VoiceFinder(QWidget* panel, const QRect& place) : QFrame(panel->window(), Qt::Popup) {
    setObjectName("FindPopup");
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    resize(kPopupSize);

    m_button = new QToolButton(panel);
    m_button->setObjectName("FindButton");
    m_button->setGeometry(place);
    m_button->setText("Find");
    m_button->setIcon(QIcon::fromTheme(
        "edit-find", drawnMagnifier(m_button->palette().color(QPalette::ButtonText))));
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_button->setToolTip("Find a voice by its name in this folder and its subfolders (Ctrl+F)");
    m_button->setShortcut(QKeySequence::Find);
    // Reached with Ctrl+F: the designed tab order stays as it is.
    m_button->setFocusPolicy(Qt::NoFocus);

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

    connect(m_button, &QToolButton::clicked, this, &VoiceFinder::openRequested);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_list->currentRow() < 0 && m_list->count() > 0) m_list->setCurrentRow(0);
        pick();
    });
    connect(m_list, &QListWidget::itemActivated, this, [this] { pick(); });
    connect(m_list, &QListWidget::itemClicked, this, [this] { pick(); });
}

VoiceFinder::~VoiceFinder() {
    stopScan();
}

void VoiceFinder::open(const QString& folder) {
    const QString path = QDir::cleanPath(folder);
    if ((m_index == nullptr || m_index->folder != path) && m_scanning != path) startScan(path);
    const QPoint below = m_button->mapToGlobal(QPoint(0, m_button->height() + 2));
    move(below);
    show();
    m_field->setFocus();
    m_field->selectAll();
    search(m_field->text());
}

void VoiceFinder::stopScan() {
    m_cancel = true;
    if (m_thread.joinable()) m_thread.join();
    m_cancel = false;
    m_scanning.clear();
}

void VoiceFinder::startScan(const QString& folder) {
    stopScan();
    m_index.reset();
    m_scanning = folder;
    m_state->setText("Reading the folder and its subfolders...");
    m_thread = std::thread([this, folder] {
        auto index = std::make_unique<VoiceNameIndex>();
        index->folder = folder;
        ScanCallbacks callbacks;
        callbacks.cancel = &m_cancel;
        callbacks.file = [&index](ScannedFile&& file) {
            if (file.voices.empty()) return;
            const auto f = static_cast<std::uint32_t>(index->files.size());
            index->files.push_back(QFile::decodeName(file.path.c_str()));
            for (const FileVoice& v : file.voices) {
                VoiceNameIndex::Voice entry{f, v.number, {}};
                const std::string_view name = voiceName(v.voice);
                std::copy(name.begin(), name.end(), entry.name.begin());
                index->voices.push_back(entry);
            }
        };
        const ScanTotals totals = scanArchive({QFile::encodeName(folder).toStdString()}, callbacks);
        if (totals.cancelled) return;
        // Handed over on the window's thread; the object waits for this thread before
        // it goes, so it is still there when the call arrives or the call is dropped.
        VoiceNameIndex* done = index.release();
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                std::unique_ptr<VoiceNameIndex> arrived(done);
                if (arrived->folder != m_scanning) return;  // a scan given up since
                m_index = std::move(arrived);
                m_scanning.clear();
                if (m_thread.joinable()) m_thread.join();
                search(m_field->text());
                emit indexReady();
            },
            Qt::QueuedConnection);
    });
}

bool VoiceFinder::search(const QString& text) {
    m_list->clear();
    m_rows.clear();
    if (m_index == nullptr) return false;
    const std::string pattern = text.toLatin1().toStdString();
    if (pattern.empty()) {
        const std::size_t voices = m_index->voices.size(), files = m_index->files.size();
        m_state->setText(QString("%1 %2 in %3 %4")
                             .arg(voices)
                             .arg(voices == 1 ? "voice" : "voices")
                             .arg(files)
                             .arg(files == 1 ? "file" : "files"));
        return true;
    }
    int found = 0;
    QStringList lines;
    const QDir base(m_index->folder);
    for (std::size_t k = 0; k < m_index->voices.size(); ++k) {
        const VoiceNameIndex::Voice& v = m_index->voices[k];
        if (!voiceNameMatches(std::string_view(v.name.data(), v.name.size()), pattern)) continue;
        if (found++ >= kMostListed) continue;
        lines << QString("%1  %2:%3")
                     .arg(nameText(v.name), base.relativeFilePath(m_index->files[v.file]))
                     .arg(v.number);
        m_rows.push_back(static_cast<int>(k));
    }
    m_list->addItems(lines);
    m_state->setText(found > kMostListed
                         ? QString("%1 matches, the first %2 listed").arg(found).arg(kMostListed)
                         : QString(found == 1 ? "%1 match" : "%1 matches").arg(found));
    return true;
}

void VoiceFinder::pick() {
    const int row = m_list->currentRow();
    if (m_index == nullptr || row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const VoiceNameIndex::Voice& v =
        m_index->voices[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(row)])];
    hide();
    emit picked(m_index->files[v.file], v.number);
}

}  // namespace voxtrail
