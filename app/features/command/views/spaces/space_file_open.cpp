#include "app/features/command/views/spaces/space_file_open.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <exception>
#include <optional>
#include <utility>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "platform/async/background.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"
#include "platform/system/opened_files.h"
#include "platform/system/owner_only.h"
#include "platform/system/safe_file_name.h"
#include "platform/system/url_launcher.h"

namespace app {

namespace {

// A downloaded file that could run, refused with its own message.
class RunnableFileRefused : public norv::MessageError {
public:
    RunnableFileRefused() : norv::MessageError(QString::fromUtf8(kRunnableFileRefused)) {}
};

StoredNoteViewer& storedNoteViewerSlot() {
    static StoredNoteViewer viewer;
    return viewer;
}

// The folders earlier runs of the program left behind (their files were handed to other programs, which
// have long read them) go at the first open of this run.
void clearEarlierOpenFolders() {
    static bool cleared = false;
    if (cleared) return;
    cleared = true;
    QDir root(norv::openedFilesFolder());
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        QDir(root.filePath(name)).removeRecursively();
}

}  // namespace

SpaceFileType spaceFileTypeOf(const QString& extension) {
    using Glyph = SpaceFileType::Glyph;
    const QString ext = extension.toLower();
    if (ext == u"note") return {QStringLiteral("Note"), Glyph::document, theme::color::blue};
    if (ext == u"pdf") return {QStringLiteral("PDF"), Glyph::pdf, theme::color::red};
    if (ext == u"doc" || ext == u"docx") return {QStringLiteral("Word"), Glyph::document, theme::color::blue};
    if (ext == u"hwp" || ext == u"hwpx") return {QStringLiteral("HWP"), Glyph::image, theme::color::blue};
    if (ext == u"xls" || ext == u"xlsx") return {QStringLiteral("Excel"), Glyph::table, theme::color::green};
    if (ext == u"ppt" || ext == u"pptx")
        return {QStringLiteral("PowerPoint"), Glyph::slideshow, theme::color::orange};
    if (ext == u"txt") return {QStringLiteral("Text"), Glyph::generic, theme::color::grey300};
    return {ext.toUpper(), Glyph::generic, theme::color::grey300};
}

QIcon spaceFileTypeIcon(const SpaceFileType& type) {
    using Glyph = SpaceFileType::Glyph;
    // Every painted row asks for its icon: each glyph and colour is drawn once and kept.
    static QHash<std::pair<int, QRgb>, QIcon> drawnIcons;
    const std::pair<int, QRgb> key{int(type.glyph), type.color.rgba()};
    if (const auto found = drawnIcons.constFind(key); found != drawnIcons.cend()) return *found;
    const QIcon icon = icons::drawn(type.color, [glyph = type.glyph, color = type.color](QPainter& p) {
        switch (glyph) {
            case Glyph::pdf:
                p.setBrush(color);
                p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
                p.setPen(QPen(theme::color::white, 1.5));
                p.drawText(QRectF(5, 6, 14, 12), Qt::AlignCenter, QStringLiteral("P"));
                break;
            case Glyph::image:
                p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
                p.drawPolyline(QPolygonF({{5, 17}, {10, 11}, {14, 15}, {16, 13}, {19, 17}}));
                p.drawEllipse(QPointF(15.5, 9), 1.5, 1.5);
                break;
            case Glyph::table:
                p.drawRect(QRectF(3, 4, 18, 16));
                p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
                p.drawLine(QPointF(3, 15), QPointF(21, 15));
                p.drawLine(QPointF(10, 4), QPointF(10, 20));
                break;
            case Glyph::slideshow:
                p.drawRect(QRectF(3, 4, 18, 13));
                p.drawLine(QPointF(12, 17), QPointF(12, 21));
                p.drawPolygon(QPolygonF({{10, 7.5}, {15, 10.5}, {10, 13.5}}));
                break;
            case Glyph::document:
                p.drawRect(QRectF(5, 3, 14, 18));
                for (const double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(8, y), QPointF(16, y));
                break;
            case Glyph::generic:
                p.drawPolygon(QPolygonF({{5, 3}, {14, 3}, {19, 8}, {19, 21}, {5, 21}}));
                p.drawPolyline(QPolygonF({{14, 3}, {14, 8}, {19, 8}}));
                break;
        }
    });
    drawnIcons.insert(key, icon);
    return icon;
}

bool _isNoteFile(const QString& extension) {
    return extension.toLower() == u"note";
}

void setStoredNoteViewer(StoredNoteViewer viewer) {
    storedNoteViewerSlot() = std::move(viewer);
}

QCoro::Task<QString> writeFileToOpen(QByteArray bytes, QString fileName) {
    const QString name = norv::safeFileName(fileName);
    auto writing = norv::runInBackground([bytes = std::move(bytes), name]() -> QString {
        clearEarlierOpenFolders();
        const QString root = norv::openedFilesFolder();
        if (!norv::owner_only::makeFolder(root))
            throw norv::MessageError(QStringLiteral("cannot create ") + root);
        // A folder of its own per open: nobody else can read the file or put one in its place, and two
        // files of one name do not replace each other.
        QTemporaryDir folder(root + QStringLiteral("/XXXXXX"));
        if (!folder.isValid()) throw norv::MessageError(folder.errorString());
        folder.setAutoRemove(false);
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!norv::owner_only::open(file, QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size() || !file.flush()) {
            const QString error = file.errorString();
            QDir(folder.path()).removeRecursively();
            throw norv::MessageError(error);
        }
        file.close();
        if (norv::isRunnableFile(path)) {
            QDir(folder.path()).removeRecursively();
            throw RunnableFileRefused();
        }
        return path;
    });
    co_return co_await writing;
}

QCoro::Task<void> _overViewFile(QWidget* context, QString storageId, QString fileId, QString fileName,
                                QString fileExt) {
    const QPointer<QWidget> shown(context);
    if (_isNoteFile(fileExt)) {
        if (const StoredNoteViewer viewer = storedNoteViewerSlot()) {
            auto viewing = viewer(context, fileId, fileName);
            co_await viewing;
        } else {
            printLine(QStringLiteral("노트 뷰어가 없어 열지 않았습니다: ") + fileName);
        }
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto downloading = norv::container().notifier(spacesProvider).downloadFile(storageId, fileId);
        const std::optional<QByteArray> bytes = co_await downloading;
        if (!bytes || bytes->isEmpty()) {
            if (shown) showSnackBar(shown, QStringLiteral("파일을 다운로드할 수 없습니다."), true);
            co_return;
        }
        auto writing = writeFileToOpen(*bytes, fileName);
        const QString path = co_await writing;
        auto opening = norv::UrlLauncher().openFile(path);
        if (!co_await opening) throw norv::MessageError(QStringLiteral("Could not open ") + path);
        co_return;
    } catch (const RunnableFileRefused&) {
        if (shown) showSnackBar(shown, QString::fromUtf8(kRunnableFileRefused), true);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (shown)
        showSnackBar(shown, QStringLiteral("파일 다운로드 실패: ") + norv::describeError(failure), true);
}

QCoro::Task<void> _openYouTubeUrl(QWidget* context, QString url) {
    const QPointer<QWidget> shown(context);
    std::exception_ptr failure;
    try {
        // Only through the launcher: web links only, never a file or another program's scheme.
        auto launching = UrlLauncherService::launch(url, nullptr);
        if (co_await launching) co_return;
        if (shown) showSnackBar(shown, QStringLiteral("URL을 열 수 없습니다: ") + url, true);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (shown) showSnackBar(shown, QStringLiteral("URL 열기 오류: ") + norv::describeError(failure), true);
}

}  // namespace app
