#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "app/common/widgets/dark_dialog.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/views/item_search_dropdown.h"

class QLineEdit;

namespace app {

// The "@" picker's dialog: an ItemSearchDropdown on the dark dialog, at most half the window wide and 80 %
// of it high. A press outside closes it without a choice.
class ItemPickerDialog : public DarkDialog {
    Q_OBJECT

public:
    ItemPickerDialog(QWidget* over, const QList<NoteModel>& notes, const QList<CanvasModel>& canvases,
                     const QList<QVariantMap>& pdfs);

    ItemSearchDropdown* dropdown() const { return dropdown_; }
    // Shows the dialog and waits: the item chosen, or none when it was closed without one.
    static QCoro::Task<std::optional<SearchableItem>> pick(QWidget* over, QList<NoteModel> notes,
                                                           QList<CanvasModel> canvases,
                                                           QList<QVariantMap> pdfs);

private:
    void presentWithinBounds();

    ItemSearchDropdown* dropdown_ = nullptr;
    std::optional<SearchableItem> chosen_;
};

// What the web-link dialog was closed with: both texts trimmed.
struct LinkDialogResult {
    QString url;
    QString text;
};

// "링크 삽입": the address (focused at once) and an optional text to show. "삽입" closes it only with an
// address; a press outside does not close it.
class InsertLinkDialog : public DarkDialog {
    Q_OBJECT

public:
    explicit InsertLinkDialog(QWidget* over);

    QLineEdit* urlField() const { return url_; }
    QLineEdit* textField() const { return text_; }
    static QCoro::Task<std::optional<LinkDialogResult>> ask(QWidget* over);

private:
    QLineEdit* url_ = nullptr;
    QLineEdit* text_ = nullptr;
    std::optional<LinkDialogResult> result_;
};

}  // namespace app
