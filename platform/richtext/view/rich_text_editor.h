#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/richtext/controller.h"
#include "platform/richtext/view/editor_settings.h"

class QScrollBar;
class QKeyEvent;
class QMouseEvent;

namespace norv::richtext {

class EditorTextArea;

// The rich-text editor view over a controller. The controller's document is shown through a mirror
// that follows each change where it falls; every edit the user makes (keys, input methods, paste,
// drops) goes through the controller, so the controller's document is the only truth.
class RichTextEditor : public QWidget {
    Q_OBJECT

public:
    RichTextEditor(RichTextController* controller, EditorSettings settings = {}, QWidget* parent = nullptr);
    ~RichTextEditor() override;

    RichTextController* controller() const { return controller_; }
    // Puts another controller in place (the view follows its document and selection).
    void setController(RichTextController* controller);
    const EditorSettings& settings() const { return settings_; }

    // The widget that draws the text and takes keys and the pointer.
    QWidget* textArea() const;
    // A long document is built on a worker: until it is in, the text area shows its opening lines and takes
    // no edits.
    bool isBuildingDocument() const;
    QScrollBar* verticalScrollBar() const;

    // Caret rectangle of the selection's extent, in text-area coordinates; empty when nothing is laid out.
    QRect caretRect() const;
    QRect caretRectInWindow() const;
    // The two ends of the selection (start, then end) as the points at the bottom-left of their
    // caret, in text-area coordinates; none while nothing is laid out.
    std::vector<QPoint> selectionEndpoints() const;
    std::vector<QPoint> selectionEndpointsInWindow() const;
    // The document position under a text-area point.
    qsizetype positionAt(const QPoint& textAreaPoint) const;
    // The rectangle of the character at `position`, in text-area coordinates.
    QRect characterRect(qsizetype position) const;

    // The widget drawn for the embed at `position`, if one is shown there.
    QWidget* embedWidgetAt(qsizetype position) const;
    // Asks the builders again for the widgets of the embeds of `type` (all embeds when empty), for
    // when what they show comes from outside the document (a title read from a list) and that
    // changed. The document, its undo history and the selection stay; only those embeds are laid out
    // and painted again.
    void refreshEmbeds(const QString& type = {});

signals:
    // Every key press that reaches the editor, before the editor handles it (observing only).
    void keyPressed(QKeyEvent* event);
    // A pointer button was released over the text area.
    void mouseReleased(QMouseEvent* event);

private:
    friend class EditorTextArea;
    RichTextController* controller_ = nullptr;
    EditorSettings settings_;
    EditorTextArea* area_ = nullptr;
};

}  // namespace norv::richtext
