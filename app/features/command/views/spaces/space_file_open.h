#pragma once

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QString>
#include <functional>

class QWidget;

namespace app {

// The type of a stored source by its lower-cased extension, as the details view and the files panel show
// it: a label and an icon.
struct SpaceFileType {
    enum class Glyph { document, pdf, image, table, slideshow, generic };
    QString label;
    Glyph glyph = Glyph::generic;
    QColor color;
};
SpaceFileType spaceFileTypeOf(const QString& extension);
QIcon spaceFileTypeIcon(const SpaceFileType& type);

// Notes that a run stored into a space carry the extension "note" (any case).
bool _isNoteFile(const QString& extension);

// Opens a stored note (its file id is the note's id) in the read-only viewer over `over`, and waits
// until it closes.
using StoredNoteViewer = std::function<QCoro::Task<void>(QWidget* over, QString fileId, QString fileName)>;
// The notes workspace hands its viewer in here; until then a stored note opens nothing.
void setStoredNoteViewer(StoredNoteViewer viewer);

// Why a downloaded file is not handed to its default program.
inline constexpr char kRunnableFileRefused[] = "실행 파일이나 스크립트는 열 수 없습니다.";

// Opens a stored source that is not a video: a note in the note viewer; any other file downloaded from the
// space's storage into a private folder made for this open (below the application's opened-files
// folder, named through norv::safeFileName, owner-only and without an exec bit) and handed to its
// default program through the URL launcher. Programs, scripts and desktop launchers are never opened.
// Failures show red bars over `context` while it is still shown.
QCoro::Task<void> _overViewFile(QWidget* context, QString storageId, QString fileId, QString fileName,
                                QString fileExt);

// Writes `bytes` under `fileName` into a new private folder below the opened-files folder and gives the
// file's path; throws (with the text the bar shows) when the file could run or cannot be written.
QCoro::Task<QString> writeFileToOpen(QByteArray bytes, QString fileName);

// Opens a stored video's URL in the browser through the launcher; red bars over `context` when it cannot.
QCoro::Task<void> _openYouTubeUrl(QWidget* context, QString url);

}  // namespace app
