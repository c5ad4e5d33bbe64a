#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>

class QPainter;

namespace app {

// A user's round avatar filling `box` in a painted list: the picture, cropped to the circle, or `initial` on
// the avatar colour.
void paintAvatar(QPainter& painter, const QRectF& box, const QPixmap& picture, const QString& initial,
                 const QFont& font);

// One row of a painted source list: a tinted icon box, a first line cut with an ellipsis, a second line,
// and, while removable, a remove control at the right end.
struct SourceRow {
    // `person`: a user, whose icon is a round avatar: `picture` once there is one, else the first
    // character of `first` upper-cased, or "?".
    enum class Kind { file, note, video, web, person };
    Kind kind = Kind::file;
    QString first;
    QString second;
    // A row of a picker: a trailing check mark, ticked (and the row highlighted) while chosen.
    bool checkable = false;
    bool checked = false;
    QPixmap picture{};
};

// The rows of a source list; replaced whole when the sources change.
class SourceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // A person row's avatar letter; its picture is the DecorationRole.
    static constexpr int InitialRole = Qt::UserRole + 4;

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<SourceRow> rows);
    const QList<SourceRow>& rows() const { return rows_; }
    // Ticks or clears one checkable row; only that row is painted again.
    void setChecked(int row, bool checked);
    // Whether rows show their remove control.
    void setRemovable(bool removable);
    bool removable() const { return removable_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SourceRow> rows_;
    bool removable_ = true;
};

// Paints the rows of a SourceListModel and reports presses on their remove control.
class SourceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kIconBox = 40;
    static constexpr int kRemoveSize = 28;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a row's remove control lies, within the row's rectangle.
    static QRect removeRect(const QRect& row);

Q_SIGNALS:
    void removeRequested(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// A list view over a SourceListModel with the painted rows; its height follows its rows up to `maxRows`.
class SourceListView : public QListView {
    Q_OBJECT
public:
    explicit SourceListView(QWidget* parent = nullptr);

    SourceListModel* sourceModel() const { return model_; }
    SourceRowDelegate* rowDelegate() const { return delegate_; }
    void setRows(QList<SourceRow> rows);

private:
    SourceListModel* model_;
    SourceRowDelegate* delegate_;
};

}  // namespace app
