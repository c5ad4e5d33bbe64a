/*
 * Turns the state's flat lists of folders, notes, canvases and PDF rows into a tree for Qt's item
 * views. List positions are first grouped by folder id, then relink builds nodes from the groups,
 * with node 0 as the unseen root; a model index carries its node's number. refresh picks the
 * cheapest answer to a state change: repaint the rows whose selection moved, rename or move folder
 * rows in place, or regroup and reset. Once built, rows change only between Qt's begin and end
 * calls, since views and their indexes depend on that.
 */
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <utility>

#include "app/common/console.h"
#include "app/features/notes/views/pdf_list_item.h"

namespace app {

namespace {

// The group key of the top level; no folder id is ever empty.
const QString kTopLevel;

const QString kEmptyFolderText = QStringLiteral("폴더가 비어 있습니다");

QString groupKey(const std::optional<QString>& folderId) {
    return folderId && !folderId->isEmpty() ? *folderId : kTopLevel;
}

void appendTo(QHash<QString, QList<qsizetype>>& groups, const std::optional<QString>& folderId, qsizetype i) {
    // Callers walk their lists from the front, so each group stays in ascending order, which the
    // binary search in moveFolderNode relies on.
    groups[groupKey(folderId)].append(i);
}

}  // namespace

std::optional<QString> pdfRowFolder(const QVariantMap& row) {
    const QVariant value = row.value(QStringLiteral("folder_id"));
    // A missing key, a null value and empty text all mean that the row is in no folder.
    if (value.isNull() || !value.isValid()) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

NoteTreeModel::NoteTreeModel(const NoteScreenState& state, QObject* parent)
    : QAbstractItemModel(parent), state_(state) {
    groupFolders();
    groupNotes();
    groupCanvases();
    groupPdfs();
    relink();
}

// Notes and canvases work out their selected state in data(), so a moved selection needs only a
// repaint. With painted at 2 and now at 5, the rows at list positions 2 and 5 are signalled; a
// position no row has signals nothing.
void NoteTreeModel::repaintMovedSelection(Kind kind, qint64& painted, qint64 now) {
    if (painted == now) return;
    const qint64 before = painted;
    painted = now;
    for (qsizetype i = 1; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        if (n.kind != kind || (n.listIndex != before && n.listIndex != now)) continue;
        const QModelIndex changed = createIndex(n.row, 0, quintptr(i));
        Q_EMIT dataChanged(changed, changed, {SelectedRole});
    }
}

void NoteTreeModel::refresh(NoteScreenState::Changes what) {
    using C = NoteScreenState::Change;
    // PDF nodes store their selected flag when built, unlike notes and canvases, so another
    // selected PDF needs a rebuild even when no list has changed.
    const bool pdfSelectionMoved = what.testFlag(C::Selection) && state_.selectedPdfId != builtSelectedPdfId_;
    if (!(what & (C::Folders | C::Notes | C::Canvases | C::Pdfs)) && !pdfSelectionMoved) {
        // Only the open note or canvas may have changed: the rows stay, the rows concerned repaint.
        if (what.testFlag(C::Selection)) {
            repaintMovedSelection(Kind::Note, paintedNoteIndex_, state_.selectedNoteIndex);
            repaintMovedSelection(Kind::Canvas, paintedCanvasIndex_, state_.selectedCanvasIndex);
        }
        return;
    }
    // Folders renamed or given other parents (a drop, a reload after one) move or repaint their rows only.
    if (what == NoteScreenState::Changes(C::Folders) && followFolderEdits()) return;
    // Folders decide which groups are shown at the top level, PDF rows are the entries' content.
    if (what & (C::Folders | C::Pdfs)) dropPdfCaches();
    if (what.testFlag(C::Folders)) groupFolders();
    if (what.testFlag(C::Notes)) groupNotes();
    if (what.testFlag(C::Canvases)) groupCanvases();
    if (what.testFlag(C::Pdfs)) groupPdfs();
    beginResetModel();
    relink();
    endResetModel();
}

// A folder without an id can be no one's parent, so it is left out of folderIds_. A parent id that
// is not known still gets its group here; topLevelOf lifts that group to the top.
void NoteTreeModel::groupFolders() {
    folderIds_.clear();
    subfolders_.clear();
    const QList<FolderModel>& folders = state_.folders;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (folders[i].id) folderIds_.insert(*folders[i].id);
        appendTo(subfolders_, folders[i].parent, i);
    }
}

void NoteTreeModel::groupNotes() {
    notesByFolder_.clear();
    for (qsizetype i = 0; i < state_.notes.size(); ++i) appendTo(notesByFolder_, state_.notes[i].folder, i);
}

void NoteTreeModel::groupCanvases() {
    canvasesByFolder_.clear();
    for (qsizetype i = 0; i < state_.canvases.size(); ++i)
        appendTo(canvasesByFolder_, state_.canvases[i].folderId, i);
}

void NoteTreeModel::groupPdfs() {
    pdfsByFolder_.clear();
    for (qsizetype i = 0; i < state_.pdfDocuments.size(); ++i)
        appendTo(pdfsByFolder_, pdfRowFolder(state_.pdfDocuments[i]), i);
}

// Adds to the top-level group the members of groups whose folder is not known, so that nothing
// vanishes with a missing folder. The hash gives its keys in no set order, hence the sort: {0, 3}
// joined by {1} becomes {0, 1, 3}.
QList<qsizetype> NoteTreeModel::topLevelOf(const QHash<QString, QList<qsizetype>>& groups) const {
    QList<qsizetype> members = groups.value(kTopLevel);
    bool merged = false;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it.key() == kTopLevel || folderIds_.contains(it.key())) continue;
        members.append(it.value());
        merged = true;
    }
    if (merged) std::sort(members.begin(), members.end());
    return members;
}

// Links the node as the parent's last child. The number returned is its place in nodes_ and stays
// valid until relink, but a reference into nodes_ may not outlive the append, which can move the
// list.
int NoteTreeModel::addNode(int parentNode, Node node) {
    node.parent = parentNode;
    node.row = int(nodes_[parentNode].children.size());
    nodes_.append(std::move(node));
    const int id = int(nodes_.size() - 1);
    nodes_[parentNode].children.append(id);
    return id;
}

void NoteTreeModel::addEmptyFolderText(int folderNode) {
    Node text;
    text.kind = Kind::EmptyFolder;
    text.title = kEmptyFolderText;
    addNode(folderNode, std::move(text));
}

void NoteTreeModel::addPdfEntries(int parentNode, const QList<PdfEntry>& entries) {
    for (const PdfEntry& entry : entries) {
        Node node;
        node.kind = Kind::Pdf;
        node.listIndex = entry.row;
        node.id = entry.id;
        node.title = entry.fileName;
        node.selected = entry.selected;
        addNode(parentNode, std::move(node));
    }
}

// Every kind but Note is read from the canvases, so only Note and Canvas may be passed.
void NoteTreeModel::addGroup(int parentNode, Kind kind, const QList<qsizetype>& members) {
    for (qsizetype i : members) {
        Node node;
        node.kind = kind;
        node.listIndex = i;
        if (kind == Kind::Note) {
            node.id = state_.notes[i].id.value_or(QString());
            node.title = state_.notes[i].title;
        } else {
            node.id = state_.canvases[i].id.value_or(QString());
            node.title = state_.canvases[i].title;
        }
        addNode(parentNode, std::move(node));
    }
}

// Builds all nodes anew from the groups and records what was built, for the comparisons in refresh
// and followFolderEdits. Outside the constructor it must run inside a model reset, because node
// numbers held by old indexes lose their meaning. Under each parent folders come first, then
// notes, canvases and PDFs; folderRowIn depends on folders being first.
void NoteTreeModel::relink() {
    nodes_.clear();
    folderNodes_.clear();
    nodes_.reserve(state_.folders.size() + state_.notes.size() + state_.canvases.size() +
                   state_.pdfDocuments.size() + 1);
    // The root takes number 0, so a number above 0 is a real row.
    nodes_.append(Node{});
    builtSelectedPdfId_ = state_.selectedPdfId;
    paintedNoteIndex_ = state_.selectedNoteIndex;
    paintedCanvasIndex_ = state_.selectedCanvasIndex;

    // Each folder is placed once: parent links that loop cannot make the walk run for ever.
    QList<bool> placed(state_.folders.size(), false);
    for (qsizetype i : topLevelOf(subfolders_)) addFolder(0, i, placed);
    // Folders on a loop of parent links reach the top level from no side; they stand there.
    builtFolders_ = state_.folders;
    builtWithLoops_ = false;
    // With A under B and B under A, neither is in the top-level list; A, if earlier in the folder
    // list, is placed at the top with B below it.
    for (qsizetype i = 0; i < placed.size(); ++i) {
        if (placed[i]) continue;
        builtWithLoops_ = true;
        addFolder(0, i, placed);
    }

    addGroup(0, Kind::Note, topLevelOf(notesByFolder_));
    addGroup(0, Kind::Canvas, topLevelOf(canvasesByFolder_));
    addPdfEntries(0, buildRootPdfs());
}

void NoteTreeModel::addFolder(int parentNode, qsizetype folderIndex, QList<bool>& placed) {
    // Marked before the children are walked, so a loop that leads back here stops.
    placed[folderIndex] = true;
    const FolderModel& folder = state_.folders[folderIndex];
    Node self;
    self.kind = Kind::Folder;
    self.listIndex = folderIndex;
    self.id = folder.id.value_or(QString());
    self.title = folder.name;
    const int me = addNode(parentNode, std::move(self));
    if (folder.id) folderNodes_.insert(*folder.id, me);
    if (!folder.id) {
        addEmptyFolderText(me);
        return;
    }
    const QString& id = *folder.id;
    for (qsizetype child : subfolders_.value(id))
        if (!placed[child]) addFolder(me, child, placed);
    addGroup(me, Kind::Note, notesByFolder_.value(id));
    addGroup(me, Kind::Canvas, canvasesByFolder_.value(id));
    // The test spares folders without PDFs a build and its console output.
    if (pdfsByFolder_.contains(id)) addPdfEntries(me, buildPdfDocsForFolder(id));
    if (nodes_[me].children.isEmpty()) addEmptyFolderText(me);
}

// --- Folder edits ---

bool NoteTreeModel::followFolderEdits() {
    // Handles renames and new parents without a reset, so that indexes held by the view live on.
    // It answers false, before changing anything, when folders were added, removed or reordered,
    // lack an id, or form a loop; the caller then resets. As the ids are the same, the groups of
    // notes, canvases and PDFs stay right.
    const QList<FolderModel>& now = state_.folders;
    if (builtWithLoops_ || now.size() != builtFolders_.size()) return false;
    QList<qsizetype> moved;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (!now[i].id || now[i].id != builtFolders_[i].id) return false;
        if (now[i].parent != builtFolders_[i].parent) moved.append(i);
    }
    // A new loop of parent links would stand the folders on it at the top level: that is built anew.
    for (qsizetype i : moved) {
        // Walks up from the moved folder: A put under B while B is under A goes from B to A, which
        // is already seen. The walk ends at a parent that is not known, as that counts as the top
        // level.
        QSet<QString> seen{*now[i].id};
        for (std::optional<QString> up = now[i].parent; up && folderIds_.contains(*up);) {
            if (seen.contains(*up)) return false;
            seen.insert(*up);
            up = now[state_.folderIndexOf(*up)].parent;
        }
    }
    // The old list is kept as before, since moveFolderNode needs each folder's old parent to find
    // the group it leaves.
    const QList<FolderModel> before = std::exchange(builtFolders_, now);
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (now[i].name == before[i].name) continue;
        const int n = folderNodes_.value(*now[i].id);
        nodes_[n].title = now[i].name;
        const QModelIndex changed = indexOfNode(n);
        Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole, Qt::ToolTipRole});
    }
    for (qsizetype i : moved) {
        if (moveFolderNode(i, before[i].parent)) continue;
        // The view refused a move (it never should): the tree is built anew from the lists.
        dropPdfCaches();
        // Moves still waiting in the list have not reached the groups yet, so these are made again
        // from the state before relink places everything.
        groupFolders();
        beginResetModel();
        relink();
        endResetModel();
        break;
    }
    return true;
}

bool NoteTreeModel::moveFolderNode(qsizetype folderIndex, const std::optional<QString>& oldParent) {
    const FolderModel& folder = state_.folders[folderIndex];
    // The groups follow the change first: the new place is worked out from them.
    QList<qsizetype>& left = subfolders_[groupKey(oldParent)];
    left.removeOne(folderIndex);
    if (left.isEmpty()) subfolders_.remove(groupKey(oldParent));
    QList<qsizetype>& joined = subfolders_[groupKey(folder.parent)];
    // Inserted by position to keep the group ascending: 2 joining {1, 4} gives {1, 2, 4}.
    joined.insert(std::lower_bound(joined.begin(), joined.end(), folderIndex) - joined.begin(), folderIndex);

    const int node = folderNodes_.value(*folder.id);
    const int from = nodes_[node].parent;
    const int to = parentNodeOf(folder.parent);
    // A folder that showed only the empty text loses it before the folder comes in.
    if (to > 0 && nodes_[to].children.size() == 1 &&
        nodes_[nodes_[to].children[0]].kind == Kind::EmptyFolder) {
        beginRemoveRows(indexOfNode(to), 0, 0);
        // The text's node keeps its slot so that the other nodes' numbers stand; parent -2 marks
        // it as detached for itemIndex and parent() until the next relink.
        nodes_[nodes_[to].children.takeFirst()].parent = -2;
        endRemoveRows();
    }
    const int oldRow = nodes_[node].row;
    const int newRow = folderRowIn(to, folderIndex);
    if (newRow < 0) return false;
    // Going from no parent to an unknown one changes the group but not the row, and then there is
    // nothing to move.
    if (from != to || newRow != oldRow) {
        // Rows are counted as they stand before the move.
        const int destination = from == to && newRow > oldRow ? newRow + 1 : newRow;
        // Qt refuses a destination inside the moved folder's own subtree; false makes the caller
        // rebuild.
        if (!beginMoveRows(indexOfNode(from), oldRow, oldRow, indexOfNode(to), destination)) return false;
        nodes_[from].children.removeAt(oldRow);
        nodes_[to].children.insert(newRow, node);
        nodes_[node].parent = to;
        // Indexes are made from the stored rows, so these have to be right before endMoveRows lets
        // the view look again.
        renumberChildren(from);
        if (to != from) renumberChildren(to);
        endMoveRows();
    }
    // A folder left with nothing shows the empty text.
    if (from > 0 && nodes_[from].children.isEmpty()) {
        beginInsertRows(indexOfNode(from), 0, 0);
        addEmptyFolderText(from);
        endInsertRows();
    }
    return true;
}

int NoteTreeModel::parentNodeOf(const std::optional<QString>& parentId) const {
    // An unknown parent gives the root too, in step with topLevelOf.
    if (!parentId || parentId->isEmpty()) return 0;
    return folderNodes_.value(*parentId, 0);
}

int NoteTreeModel::folderRowIn(int parentNode, qsizetype folderIndex) const {
    // A folder's place among its sibling folders is also its row, as folders come before other
    // entries. The result is -1 if it is not in the group.
    const QList<qsizetype> order = parentNode == 0
                                       ? topLevelOf(subfolders_)
                                       : subfolders_.value(*state_.folders[nodes_[parentNode].listIndex].id);
    return int(order.indexOf(folderIndex));
}

QModelIndex NoteTreeModel::indexOfNode(int node) const {
    return node > 0 ? createIndex(nodes_[node].row, 0, quintptr(node)) : QModelIndex();
}

void NoteTreeModel::renumberChildren(int parentNode) {
    const QList<int>& children = nodes_[parentNode].children;
    for (qsizetype row = 0; row < children.size(); ++row) nodes_[children[row]].row = int(row);
}

// --- PDF entries ---

void NoteTreeModel::dropPdfCaches() {
    // The cache keys hold the number of PDFs and the selected id but not which folder each row is
    // in, so a row that changes folder would go unnoticed without this.
    rootPdfsCache_.reset();
    rootPdfsCacheKey_.reset();
    folderPdfsCache_.clear();
    folderPdfsCacheKey_.reset();
}

QString NoteTreeModel::pdfKeySuffix() const {
    return state_.selectedPdfId.value_or(QStringLiteral("null"));
}

NoteTreeModel::PdfEntry NoteTreeModel::pdfEntry(qsizetype row) const {
    const QVariantMap& pdf = state_.pdfDocuments[row];
    PdfEntry entry;
    entry.row = row;
    entry.id = pdf.value(QStringLiteral("id")).toString();
    entry.fileName = PdfListItem::fileNameOf(pdf);
    entry.folderId = pdfRowFolder(pdf);
    entry.selected = state_.selectedPdfId && *state_.selectedPdfId == entry.id;
    return entry;
}

QList<NoteTreeModel::PdfEntry> NoteTreeModel::buildRootPdfs() {
    const QString key = QString::number(state_.pdfDocuments.size()) + QLatin1Char('_') + pdfKeySuffix();
    if (rootPdfsCache_ && rootPdfsCacheKey_ == key) return *rootPdfsCache_;
    ++pdfBuilds_;
    const QList<qsizetype> rows = topLevelOf(pdfsByFolder_);
    printLine(QStringLiteral("🔍 루트 레벨 PDF 개수: ") + QString::number(rows.size()));
    QList<PdfEntry> entries;
    entries.reserve(rows.size());
    for (qsizetype row : rows) {
        entries.append(pdfEntry(row));
        printLine(QStringLiteral("🔍 PDF 렌더링: ") + entries.last().fileName +
                  QStringLiteral(", folder_id: ") + entries.last().folderId.value_or(QStringLiteral("null")));
    }
    rootPdfsCache_ = entries;
    rootPdfsCacheKey_ = key;
    return entries;
}

QList<NoteTreeModel::PdfEntry> NoteTreeModel::buildPdfDocsForFolder(const QString& folderId) {
    const QString key = QString::number(state_.pdfDocuments.size()) + QLatin1Char('_') + folderId +
                        QLatin1Char('_') + pdfKeySuffix();
    // A hit needs both a stored list and the key, such as "3_f1_null" for folder f1 with three
    // PDFs in the state and none selected.
    if (folderPdfsCacheKey_ == key && folderPdfsCache_.contains(folderId))
        return folderPdfsCache_.value(folderId);
    ++pdfBuilds_;
    const QList<qsizetype> rows = pdfsByFolder_.value(folderId);
    printLine(QStringLiteral("🔍 폴더 ") + folderId + QStringLiteral(" 내 PDF 개수: ") +
              QString::number(rows.size()));
    QList<PdfEntry> entries;
    entries.reserve(rows.size());
    for (qsizetype row : rows) {
        entries.append(pdfEntry(row));
        printLine(QStringLiteral("🔍 폴더 내 PDF 렌더링: ") + entries.last().fileName);
    }
    folderPdfsCache_.insert(folderId, entries);
    folderPdfsCacheKey_ = key;
    return entries;
}

// --- Lookups ---

const NoteTreeModel::Node* NoteTreeModel::node(const QModelIndex& index) const {
    // Null stands for an invalid index, one of another model, or a number outside the rows. The
    // pointer holds only until nodes_ changes.
    if (!index.isValid() || index.model() != this) return nullptr;
    const auto id = qsizetype(index.internalId());
    return id > 0 && id < nodes_.size() ? &nodes_[id] : nullptr;
}

NoteTreeModel::Kind NoteTreeModel::kind(const QModelIndex& index) const {
    const Node* n = node(index);
    return n ? n->kind : Kind::EmptyFolder;
}

QModelIndex NoteTreeModel::itemIndex(Kind kind, const QString& id) const {
    // Starts past the root and skips detached nodes. The kind is compared too, so a note and a
    // canvas with the same id stay apart.
    for (qsizetype i = 1; i < nodes_.size(); ++i)
        if (nodes_[i].parent >= 0 && nodes_[i].kind == kind && nodes_[i].id == id)
            return createIndex(nodes_[i].row, 0, quintptr(i));
    return {};
}

QModelIndex NoteTreeModel::folderIndex(const QString& folderId) const {
    const int i = folderNodes_.value(folderId, -1);
    return i > 0 ? createIndex(nodes_[i].row, 0, quintptr(i)) : QModelIndex();
}

QModelIndex NoteTreeModel::owningFolder(const QModelIndex& index) const {
    const Node* n = node(index);
    if (!n) return {};
    // A folder owns itself; an entry of the top level gives an invalid index.
    if (n->kind == Kind::Folder) return index;
    return parent(index);
}

// --- Drag data ---

QVariantMap NoteTreeModel::dragData(const QModelIndex& index) const {
    const Node* n = node(index);
    if (!n) return {};
    const auto folderOrNull = [](const std::optional<QString>& folder) {
        return folder ? QVariant(*folder) : QVariant();
    };
    switch (n->kind) {
        case Kind::Folder:
            return {{QStringLiteral("type"), QStringLiteral("folder")},
                    {QStringLiteral("id"), n->id},
                    {QStringLiteral("index"), n->listIndex}};
        case Kind::Note: {
            QVariantMap data{{QStringLiteral("type"), QStringLiteral("note")},
                             {QStringLiteral("index"), n->listIndex},
                             {QStringLiteral("id"), n->id}};
            // A note outside any folder has no folderId key, while canvases and PDFs carry the key
            // with a null value.
            if (const auto& folder = state_.notes[n->listIndex].folder)
                data.insert(QStringLiteral("folderId"), *folder);
            return data;
        }
        case Kind::Canvas:
            return {{QStringLiteral("type"), QStringLiteral("canvas")},
                    {QStringLiteral("index"), n->listIndex},
                    {QStringLiteral("id"), n->id},
                    {QStringLiteral("folderId"), folderOrNull(state_.canvases[n->listIndex].folderId)}};
        case Kind::Pdf:
            return {
                {QStringLiteral("type"), QStringLiteral("pdf")},
                {QStringLiteral("id"), n->id},
                {QStringLiteral("folderId"), folderOrNull(pdfRowFolder(state_.pdfDocuments[n->listIndex]))}};
        case Kind::EmptyFolder:
            break;
    }
    return {};
}

QString NoteTreeModel::dragMimeType() {
    return QStringLiteral("application/x-norvendale-tree-entry");
}

// The map travels as QDataStream bytes, which readMimeData decodes. The new object has no parent,
// so the caller takes charge of it.
QMimeData* NoteTreeModel::makeMimeData(const QVariantMap& data) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << data;
    auto* mime = new QMimeData;
    mime->setData(dragMimeType(), bytes);
    return mime;
}

std::optional<QVariantMap> NoteTreeModel::readMimeData(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(dragMimeType())) return std::nullopt;
    QDataStream in(mime->data(dragMimeType()));
    QVariantMap data;
    in >> data;
    // Bytes that do not decode are refused as a whole, so callers get no half-read map.
    if (in.status() != QDataStream::Ok) return std::nullopt;
    return data;
}

// --- QAbstractItemModel ---

QModelIndex NoteTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    qsizetype p = 0;
    if (parent.isValid()) {
        if (!node(parent)) return {};
        p = qsizetype(parent.internalId());
    }
    const QList<int>& children = nodes_[p].children;
    if (row >= children.size()) return {};
    return createIndex(row, 0, quintptr(children[row]));
}

QModelIndex NoteTreeModel::parent(const QModelIndex& child) const {
    const Node* n = node(child);
    // Children of the root have parent 0, detached nodes a negative one; both answer with an
    // invalid index.
    if (!n || n->parent <= 0) return {};
    return createIndex(nodes_[n->parent].row, 0, quintptr(n->parent));
}

int NoteTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(nodes_[0].children.size());
    const Node* n = node(parent);
    return n ? int(n->children.size()) : 0;
}

int NoteTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant NoteTreeModel::data(const QModelIndex& index, int role) const {
    const Node* n = node(index);
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return n->title;
        case KindRole:
            return int(n->kind);
        case ListIndexRole:
            return n->listIndex;
        case IdRole:
            return n->id;
        case SelectedRole:
            if (n->kind == Kind::Note) return n->listIndex == state_.selectedNoteIndex;
            if (n->kind == Kind::Canvas) return n->listIndex == state_.selectedCanvasIndex;
            return n->selected;
        default:
            return {};
    }
}

Qt::ItemFlags NoteTreeModel::flags(const QModelIndex& index) const {
    const Node* n = node(index);
    if (!n) return Qt::NoItemFlags;
    // The empty text cannot be dragged and never unfolds.
    if (n->kind == Kind::EmptyFolder) return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

}  // namespace app
