#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/richtext/attribute.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"
#include "platform/richtext/history.h"
#include "platform/richtext/selection.h"

namespace norv::richtext {

// What a change carries: text (possibly with line breaks) or one embed.
using InsertData = std::variant<QString, Embed>;

// Why the document changed: an edit made through the controller (typing, formatting, code), or an
// undo or redo step.
enum class ChangeSource { Local, History };

// The document being edited and its selection. Every change of text, formatting or selection is
// announced synchronously: first to the views (the `changed` signals), then to every listener in
// the order they were added. A listener may change the document again; that change is applied and
// announced in full before the remaining listeners of the first one run.
class RichTextController : public QObject {
    Q_OBJECT

public:
    using Listener = std::function<void()>;
    using ListenerId = quint64;

    explicit RichTextController(Document document = Document(),
                                TextSelection selection = TextSelection::collapsed(0),
                                QObject* parent = nullptr);
    ~RichTextController() override;

    const Document& document() const { return document_; }
    // The document as it is now, as a copy that is never changed and that any thread may read (a view
    // building from it on a worker, say). Unless one was offered, each call makes one: for a long document
    // a copy of a pointer per line, felt on the window's thread.
    std::shared_ptr<const Document> snapshot() const;
    // Offers `copy`, equal to the document as it is now and made elsewhere (where the document was read,
    // say), as what snapshot() gives until the document next changes.
    void offerSnapshot(std::shared_ptr<const Document> copy);
    // Replaces the whole document (forgetting the undo history) and puts the selection at
    // `selection`, clamped, or at the start.
    void setDocument(Document document, std::optional<TextSelection> selection = std::nullopt);

    TextSelection selection() const { return selection_; }
    // Clamped to the document; a change of selection alone clears the style set for typed text.
    void updateSelection(TextSelection selection);

    // Replaces [index, index + length) with `data` (nothing when empty text) and then puts the
    // selection at `selection` when given, else after the inserted data. Typed text (a text insert
    // without its own attributes) takes the inline style of the character before it (a link only
    // inside that link), or the style set for typed text; a line break inserted inside a line copies
    // the line's block attributes to the new line, at the end of a heading it starts a plain line,
    // and on an empty list, quote or code line that ends its block it ends the block instead.
    void replaceText(qsizetype index, qsizetype length, const InsertData& data,
                     std::optional<TextSelection> selection = std::nullopt);

    // Formats [index, index + length). Inline attributes never touch line breaks; block attributes
    // apply to every line the range touches. With length 0, a block attribute applies to the line
    // at `index` and an inline one sets the style of the text typed next.
    void formatText(qsizetype index, qsizetype length, const Attribute& attribute);
    void formatSelection(const Attribute& attribute);

    // The style of the selection, with the style set for typed text on top.
    Attributes selectionStyle() const;
    Attributes collectStyle(qsizetype index, qsizetype length) const {
        return document_.collectStyle(index, length);
    }
    // The style set for the text typed next (by a zero-length inline format).
    const Attributes& toggledStyle() const { return toggledStyle_; }

    // Applies a whole change (for example from a collaborator or a view); selection kept in place.
    void compose(const Delta& change, std::optional<TextSelection> selection = std::nullopt,
                 ChangeSource source = ChangeSource::Local);

    // Whether the user may edit in views of this controller; code may still change the document.
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    bool hasUndo() const { return history_.hasUndo(); }
    bool hasRedo() const { return history_.hasRedo(); }
    void undo();
    void redo();
    History& history() { return history_; }

    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

signals:
    // Emitted before the listeners run, once `change` has been applied to the document.
    void documentChanged(const norv::richtext::Delta& change, norv::richtext::ChangeSource source);
    void documentReplaced();
    // Emitted once a change and whatever its listeners changed in answer to it are all applied: a view
    // that follows documentChanged may settle (lay out, repaint) once for all of them.
    void changesSettled();
    void selectionChanged(const norv::richtext::TextSelection& selection);
    void readOnlyChanged(bool readOnly);

private:
    void apply(const Delta& change, std::optional<TextSelection> selection, ChangeSource source, bool record);
    void setSelectionSilently(TextSelection selection);
    void notifyListeners();

    Document document_;
    // Offered by offerSnapshot(); dropped at the next change.
    std::shared_ptr<const Document> snapshot_;
    int applyDepth_ = 0;      // changes being applied: a listener's change runs inside the one it answers
    bool unsettled_ = false;  // a change was announced since changesSettled() last went out
    TextSelection selection_;
    Attributes toggledStyle_;
    bool readOnly_ = false;
    History history_;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId nextListenerId_ = 1;
};

}  // namespace norv::richtext
