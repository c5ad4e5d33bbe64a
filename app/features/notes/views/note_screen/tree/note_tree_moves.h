#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace app {

class NoteScreenState;

// Moving the sidebar's items: a dragged folder, note, canvas or PDF row dropped on a folder or on the
// top level. The local lists change first, then the backend is written. Every await is followed by a
// check that the screen still lives, so a drop that outlasts the screen changes nothing more.
class NoteTreeMoves {
public:
    // Whether `folderId` is `parentId` itself or one of its ancestors. Parent links that loop end the
    // walk with false, as no further ancestor exists.
    static bool isFolderAncestor(const NoteScreenState& state, const QString& folderId,
                                 const std::optional<QString>& parentId);

    // The title a moved item takes in the target folder (none: the top level): unchanged when free there,
    // else followed by the first free " 1", " 2", ... (PDFs: after the extension).
    static QString uniqueTitleForMoveNote(const NoteScreenState& state,
                                          const std::optional<QString>& folderId, const QString& title);
    static QString uniqueTitleForMoveCanvas(const NoteScreenState& state,
                                            const std::optional<QString>& folderId, const QString& title);
    static QString uniqueTitleForMovePdf(const NoteScreenState& state, const std::optional<QString>& folderId,
                                         const QString& fileName);
    static bool hasDuplicatePdfTitle(const NoteScreenState& state, const std::optional<QString>& folderId,
                                     const QString& fileName);

    // Stores the PDF row's new folder, then reloads the PDF rows and tells the user.
    static QCoro::Task<void> movePdfToFolder(QPointer<NoteScreenState> state, QString pdfId,
                                             std::optional<QString> folderId);

    // The drop handlers: `data` is what the dragged entry carries.
    static QCoro::Task<void> dropOnFolder(QPointer<NoteScreenState> state, QString folderId,
                                          QVariantMap data);
    static QCoro::Task<void> dropOnRoot(QPointer<NoteScreenState> state, QVariantMap data);

    // "동일 제목이 있어 "old" → "new"로 변경되었습니다."
    static QString renameMessage(const QString& oldTitle, const QString& newTitle);

private:
    static QCoro::Task<void> moveFolder(QPointer<NoteScreenState> state, QString folderId,
                                        std::optional<QString> target);
    static QCoro::Task<void> moveNote(QPointer<NoteScreenState> state, QVariantMap data,
                                      std::optional<QString> target);
    static QCoro::Task<void> moveCanvas(QPointer<NoteScreenState> state, QVariantMap data,
                                        std::optional<QString> target);
    static QCoro::Task<void> movePdf(QPointer<NoteScreenState> state, QString pdfId,
                                     std::optional<QString> target);
    static QCoro::Task<void> dispatch(QPointer<NoteScreenState> state, QVariantMap data,
                                      std::optional<QString> target);
};

}  // namespace app
