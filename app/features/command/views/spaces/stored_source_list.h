#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <exception>

#include "app/features/command/models/space_file_info.h"

namespace app {

// One row of a painted list of a space's stored sources: a source (a file, or a video when it has a URL),
// or, in the files panel, a space's title bar, a line of text or a small spinner.
struct StoredSourceRow {
    enum class Kind { file, video, heading, message, loading };
    Kind kind = Kind::file;
    // The space the source belongs to, with its storage folder.
    QString spaceId;
    QString storageId;
    SpaceFileInfo file;
    // A heading's or a message's text, and a message's colour.
    QString text;
    QColor color;

    static StoredSourceRow source(const QString& spaceId, const QString& storageId,
                                  const SpaceFileInfo& file);
    // The title a video row shows: its stored title, else the file name.
    static QString videoTitle(const SpaceFileInfo& file);
};

// The rows of a stored-source list; replaced whole when the sources change.
class StoredSourceModel : public QAbstractListModel {
    Q_OBJECT
public:
    // FailedRole: a source whose storing failed (its second line says so, in orange).
    enum Role { KindRole = Qt::UserRole, SecondLineRole, ColorRole, ExtensionRole, FailedRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<StoredSourceRow> rows);
    const QList<StoredSourceRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<StoredSourceRow> rows_;
};

// Paints stored sources as the details view's cards (an outlined "열기" button; a video card opens on a
// click anywhere) or as the files panel's compact items (an open icon with the tooltip "열기", the only
// place that opens).
class StoredSourceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Style { card, compact };

    explicit StoredSourceDelegate(Style style, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a source row's open button lies, within the row's rectangle.
    QRect openRect(const QRect& row) const;
    static int rowHeight(Style style, StoredSourceRow::Kind kind);

Q_SIGNALS:
    void openRequested(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    Style style_;
};

// Whether a failed space read failed because the space is not there (no row).
bool isMissingSpace(const std::exception_ptr& error);

}  // namespace app
