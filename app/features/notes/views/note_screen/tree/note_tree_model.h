#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMimeData>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "app/features/notes/views/note_screen/note_screen_state.h"

namespace app {

// The sidebar tree's rows drawn from the screen state's lists: folders with their subfolders, notes,
// canvases and PDF rows, the rest at the top level. One flat node table, rebuilt from per-kind groups:
// a change of one list regroups that list only, and the table is relinked from the groups.
class NoteTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum class Kind { Folder, Note, Canvas, Pdf, EmptyFolder };
    enum Role {
        KindRole = Qt::UserRole + 1,
        ListIndexRole,  // position in the state's list (for PDFs: in pdfDocuments)
        IdRole,
        SelectedRole,  // notes: the open note; canvases: the open canvas; PDFs: the shown PDF
    };

    // One PDF entry as built for the tree; kept between rebuilds while its cache key holds.
    struct PdfEntry {
        qint64 row = -1;
        QString id;
        QString fileName;
        std::optional<QString> folderId;
        bool selected = false;
    };

    struct Node {
        Kind kind = Kind::Folder;
        qint64 listIndex = -1;
        QString id;
        QString title;
        bool selected = false;  // PDFs only; notes and canvases read the state
        int parent = -1;
        int row = 0;
        QList<int> children;
    };

    explicit NoteTreeModel(const NoteScreenState& state, QObject* parent = nullptr);

    // Follows a change of the state: regroups the lists named, relinks the tree when its shape or its
    // PDF entries can have changed, and otherwise only repaints.
    void refresh(NoteScreenState::Changes what);

    const Node* node(const QModelIndex& index) const;
    Kind kind(const QModelIndex& index) const;
    // The folder's row, or an invalid index.
    QModelIndex folderIndex(const QString& folderId) const;
    // The first row of that kind with that id (notes, canvases, PDFs, folders), or an invalid index.
    QModelIndex itemIndex(Kind kind, const QString& id) const;
    // The folder row whose entry shows `index` (itself for a folder), or an invalid index at the top level.
    QModelIndex owningFolder(const QModelIndex& index) const;

    // What a drag of the row carries ("type" and the keys of its kind); empty for the empty-folder text.
    QVariantMap dragData(const QModelIndex& index) const;
    static QString dragMimeType();
    static QMimeData* makeMimeData(const QVariantMap& data);
    static std::optional<QVariantMap> readMimeData(const QMimeData* mime);

    // How many times the PDF entries were built anew (tests and benchmark).
    int pdfBuilds() const { return pdfBuilds_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void groupFolders();
    // Follows a change of the folders that kept every folder and its place in the list: renames repaint
    // their rows and a folder given another parent moves with everything in it, so the view lays out and
    // repaints only those rows. False (nothing done) for any other change of the folders.
    bool followFolderEdits();
    // Moves the folder at `folderIndex` of the list under its new parent; false when the view refused.
    bool moveFolderNode(qsizetype folderIndex, const std::optional<QString>& oldParent);
    // The node the folder with `parentId` is shown under (the root for none or a missing folder).
    int parentNodeOf(const std::optional<QString>& parentId) const;
    // The row the folder at `folderIndex` takes under `parentNode`, as relink would place it.
    int folderRowIn(int parentNode, qsizetype folderIndex) const;
    QModelIndex indexOfNode(int node) const;
    void renumberChildren(int parentNode);
    void groupNotes();
    void groupCanvases();
    void groupPdfs();
    void relink();
    // Repaints the `kind` rows at `painted` and `now` when the open item moved from one to the other.
    void repaintMovedSelection(Kind kind, qint64& painted, qint64 now);
    void addFolder(int parentNode, qsizetype folderIndex, QList<bool>& placed);
    int addNode(int parentNode, Node node);
    void addGroup(int parentNode, Kind kind, const QList<qsizetype>& members);
    void addPdfEntries(int parentNode, const QList<PdfEntry>& entries);
    void addEmptyFolderText(int folderNode);
    // The members of the top level: the root group and every group whose folder is missing, in list order.
    QList<qsizetype> topLevelOf(const QHash<QString, QList<qsizetype>>& groups) const;
    void dropPdfCaches();
    QList<PdfEntry> buildRootPdfs();
    QList<PdfEntry> buildPdfDocsForFolder(const QString& folderId);
    PdfEntry pdfEntry(qsizetype row) const;
    QString pdfKeySuffix() const;

    const NoteScreenState& state_;
    QList<Node> nodes_;  // nodes_[0] is the invisible root; nodes taken out of the tree keep parent -2
    QHash<QString, int> folderNodes_;

    // Per-kind groups by folder id (kTopLevel: none); the positions in list order.
    QSet<QString> folderIds_;
    QHash<QString, QList<qsizetype>> subfolders_;
    // The folders the tree was built from, and whether their parent links held a loop.
    QList<FolderModel> builtFolders_;
    bool builtWithLoops_ = false;
    QHash<QString, QList<qsizetype>> notesByFolder_;
    QHash<QString, QList<qsizetype>> canvasesByFolder_;
    QHash<QString, QList<qsizetype>> pdfsByFolder_;

    // The PDF entry caches: one key for the top level, one key shared by all folders.
    std::optional<QList<PdfEntry>> rootPdfsCache_;
    std::optional<QString> rootPdfsCacheKey_;
    QHash<QString, QList<PdfEntry>> folderPdfsCache_;
    std::optional<QString> folderPdfsCacheKey_;
    std::optional<QString> builtSelectedPdfId_;
    qint64 paintedNoteIndex_ = -1;
    qint64 paintedCanvasIndex_ = -1;
    int pdfBuilds_ = 0;
};

// The folder of a PDF row: none when "folder_id" is missing, null or empty.
std::optional<QString> pdfRowFolder(const QVariantMap& row);

}  // namespace app
