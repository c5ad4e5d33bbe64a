#pragma once

#include <QFrame>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>

#include "platform/richtext/attribute.h"

class QComboBox;
class QToolButton;

namespace norv::richtext {
class RichTextController;
}

namespace app {

// "h1", "h2" or "h3" for a selection style with "header" 1 to 3; "normal" for anything else.
QString currentHeaderValue(const norv::richtext::Attributes& style);
// The style's "align" when it is "left", "center", "right" or "justify"; "left" otherwise.
QString selectedAlignment(const norv::richtext::Attributes& style);
// Where the toolbar stands in the editor area for an anchor in window coordinates: 200 above a low
// anchor, 110 above one near the top, kept inside the window's height less 200 and width less 720.
QPoint selectionToolbarPosition(QPointF anchor, QSize window);

// The dark bar that floats over a selection in the note editor: heading level, bold, italic, underline,
// alignment and the colour button. It reads and formats the selection of its controller.
class SelectionToolbar : public QFrame {
    Q_OBJECT

public:
    explicit SelectionToolbar(QWidget* parent = nullptr);

    void setController(norv::richtext::RichTextController* controller);
    // Shows the selection's current style.
    void refresh();

    // What the controls do, as a choice or a press does it.
    void chooseHeader(const QString& value);
    void toggleInline(const QString& key);
    void chooseAlignment(const QString& value);

    QComboBox* headerBox() const { return header_; }
    QToolButton* boldButton() const { return bold_; }
    QToolButton* italicButton() const { return italic_; }
    QToolButton* underlineButton() const { return underline_; }
    QComboBox* alignBox() const { return align_; }
    QToolButton* colorButton() const { return color_; }

Q_SIGNALS:
    // The colour button was pressed.
    void colorPickerRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<norv::richtext::RichTextController> controller_;
    QComboBox* header_;
    QToolButton* bold_;
    QToolButton* italic_;
    QToolButton* underline_;
    QComboBox* align_;
    QToolButton* color_;
};

}  // namespace app
