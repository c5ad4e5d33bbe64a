#pragma once

#include <QCoro/QCoroTask>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <memory>
#include <optional>

#include "platform/richtext/controller.h"
#include "platform/richtext/view/document_mirror.h"
#include "platform/richtext/view/embed_objects.h"
#include "platform/richtext/view/format_builder.h"

class QMenu;

namespace norv::richtext {

class RichTextEditor;

// The mime type of a copied slice of a document (its operation list as JSON).
inline const QString kDeltaMimeType = QStringLiteral("application/x-norv-richtext-delta");

// The text area of RichTextEditor: a QTextEdit whose document mirrors the controller's. The user's
// edits never touch the mirror directly; they go to the controller and come back as changes.
class EditorTextArea : public QTextEdit {
    Q_OBJECT

public:
    explicit EditorTextArea(RichTextEditor* editor);
    ~EditorTextArea() override;

    void attach(RichTextController* controller);
    RichTextController* controller() const;
    // A long document is being built on a worker: the text area shows its opening lines, read-only, until it
    // is in.
    bool buildingDocument() const { return pending_; }

    EmbedObjects* embeds() const { return embeds_; }
    // Rectangles and points below are in this widget's coordinates.
    QRect caretRectAt(qsizetype position) const;
    QRect characterRectAt(qsizetype position) const;
    qsizetype positionAt(const QPoint& point) const;
    // The character under a point, or -1.
    qsizetype characterAt(const QPoint& point) const;

    // The editor's own context menu (the caller owns it).
    QMenu* createContextMenu();

    // Edits through the controller; all refuse while read-only.
    void replaceSelection(const QString& text);
    void cutSelection();
    void pasteFrom(const QMimeData* source);
    // What a tap on the character at `position` does when it is part of a link; false when it is not.
    bool tapLink(qsizetype position);
    // Toggles the check box of the line holding `position`; false when it has none.
    bool toggleCheckBox(qsizetype position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void detach();
    void rebuild();
    // Builds the mirror of the controller's document on a worker and takes it in, unless another
    // rebuild came after `request`.
    QCoro::Task<void> buildAside(quint64 request);
    void adoptMirror(std::unique_ptr<QTextDocument> built);
    // Wires the current document to this text area, or unwires it.
    void connectDocument();
    void disconnectDocument();
    // Lays out the next slice of a text that Qt is laying out in steps; false when it is laid out whole.
    bool layOutSlice();
    void onDocumentChanged(const Delta& change);
    void onSelectionChanged();
    void onMirrorContentsChange(int from, int removed, int added);
    void onLayoutUpdate(QRectF rect);
    void syncSelectionToController();
    void applyReadOnly();
    void afterMirrorChange();
    void repaintAroundChange(qsizetype firstReshapedLine);
    // Lays the mirror out and repaints once the controller's changes have settled.
    void settle();
    void updateFixedHeight();

    bool readOnly() const;
    void replaceRange(qsizetype start, qsizetype length, const QString& text);
    void deleteBackward();
    void deleteForward();
    void deleteByCursorMove(QTextCursor::MoveOperation move);
    void toggleInline(const Attribute& attribute);
    bool runSpaceShortcuts();
    void insertMime(const QMimeData* source, qsizetype start, qsizetype length);
    bool isFileDrag(const QMimeData* data) const;
    void launch(const QString& url);
    // The run of equally linked leaves around `position`: start and length.
    std::pair<qsizetype, qsizetype> linkRun(qsizetype position) const;
    // The state of the checklist line that `block` shows; none for other lines.
    std::optional<bool> checkState(const QTextBlock& block) const;
    bool checkBoxHit(const QPoint& point, qsizetype* lineStart) const;
    QString preeditText() const;

    // Calls fn(block, box) for the blocks that show between the viewport rows `top` and `bottom`, with
    // their boxes in viewport coordinates.
    template <typename Fn>
    void forEachVisibleBlock(int top, int bottom, Fn fn) const;
    bool isLineOfKind(const QTextBlock& block, FormatBuilder::Kind kind) const;
    // Each paints what shows in `area` of the viewport.
    void paintBoxes(QPainter& painter, const QRect& area) const;
    void paintQuoteBars(QPainter& painter, const QRect& area) const;
    // The boxes of checklist lines, when a CheckboxBuilder draws them.
    void paintCheckBoxes(QPainter& painter, const QRect& area) const;
    void paintPlaceholder(QPainter& painter) const;

    // Pixels between a painted check box and its line's text.
    static constexpr int kCheckBoxGap = 6;

    RichTextEditor* editor_;
    FormatBuilder formats_;
    EmbedObjects* embeds_;
    std::unique_ptr<DocumentMirror> mirror_;
    std::vector<QMetaObject::Connection> connections_;
    bool applying_ = false;
    // While the mirror follows the controller: the first position it changed, and the page size then.
    int changedFrom_ = -1;
    QSizeF changedPageSize_;
    // Open from the first mirrored change until the controller's changes settle: Qt lays the text out
    // again (from the change to the document's end) once for a keystroke and the marks its listeners set
    // in answer, not once each.
    std::optional<QTextCursor> batch_;
    qsizetype batchReshapedLine_ = -1;
    bool settingCursor_ = false;
    bool resyncQueued_ = false;
    bool shownEmpty_ = true;
    // The mirror was rebuilt while hidden, with no page to lay it out on: it gets one once it shows.
    bool pageDeferred_ = false;
    // From a rebuild of a long document until its mirror, built on a worker, is in.
    bool pending_ = false;
    // Counts the rebuilds: a mirror built aside is taken only for the last one.
    quint64 buildRequest_ = 0;
    // The controller's document changed while its mirror was being built.
    bool buildAgain_ = false;
    QPoint pressPoint_;
    qsizetype pressCharacter_ = -1;
    bool pressOnCheckBox_ = false;
    // The first block the last visit of the visible blocks went through: where the next one looks first.
    mutable int firstVisibleBlock_ = 0;
};

}  // namespace norv::richtext
