#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"

class QKeyEvent;
class QLineEdit;
class QListWidget;

namespace app {

// One entry of the item picker: a note, a canvas or a PDF row.
struct SearchableItem {
    QString id;
    QString name;  // what the list shows and the filter searches
    QString kind;  // "note", "canvas" or "pdf"

    // The note (canvas) must have an id (std::invalid_argument otherwise).
    static SearchableItem fromNote(const NoteModel& note);
    static SearchableItem fromCanvas(const CanvasModel& canvas);
    // A `pdf_documents` row: its "id" and "file_name".
    static SearchableItem fromPdf(const QVariantMap& row);

    bool operator==(const SearchableItem&) const = default;
};

// The picker behind "@": a search field above the list of the given notes, canvases and PDFs (in that
// order, each in input order). Typing filters by name, ignoring case; a press on a row hands its item to
// `onSelect`, and so does Enter for the highlighted row, or for the only row left when none is highlighted.
// The items are fixed when the view is made.
class ItemSearchDropdown : public QWidget {
    Q_OBJECT

public:
    using OnSelect = std::function<void(const SearchableItem&)>;

    ItemSearchDropdown(const QList<NoteModel>& notes, const QList<CanvasModel>& canvases,
                       const QList<QVariantMap>& pdfs, OnSelect onSelect, QWidget* parent = nullptr);

    const QList<SearchableItem>& allItems() const { return allItems_; }
    const QList<SearchableItem>& filteredItems() const { return filteredItems_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }

    // Shows the items whose name holds `query` (all for an empty one).
    void filterItems(const QString& query);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showItems();

    QList<SearchableItem> allItems_;
    QList<SearchableItem> filteredItems_;
    OnSelect onSelect_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
};

}  // namespace app
