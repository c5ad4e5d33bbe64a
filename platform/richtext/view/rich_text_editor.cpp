/*
 * A widget that owns the editor settings and fills itself with one text area, to which it passes
 * nearly all the work. Geometry is given in the text area's coordinates, and the InWindow variants
 * shift those results to the top-level window. Caret and selection queries come back empty without
 * a controller.
 */
#include "platform/richtext/view/rich_text_editor.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/richtext/view/editor_text_area.h"

namespace norv::richtext {

// The settings are in place before the text area is created, since the area and its embeds read
// them through this editor. The controller is attached last, once the area sits in the layout.
RichTextEditor::RichTextEditor(RichTextController* controller, EditorSettings settings, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    area_ = new EditorTextArea(this);
    layout->addWidget(area_);
    setFocusProxy(area_);
    // Without scrolling, the fixed vertical policy holds the widget to the height of its size
    // hint.
    if (!settings_.scrollable) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    area_->attach(controller);
}

RichTextEditor::~RichTextEditor() {
    // The text area reads the settings while it goes (focus and layout); it must go first.
    delete area_;
    area_ = nullptr;
}

void RichTextEditor::setController(RichTextController* controller) {
    area_->attach(controller);
}

QWidget* RichTextEditor::textArea() const {
    return area_;
}

bool RichTextEditor::isBuildingDocument() const {
    return area_->buildingDocument();
}

QScrollBar* RichTextEditor::verticalScrollBar() const {
    return area_->verticalScrollBar();
}

QRect RichTextEditor::caretRect() const {
    if (!controller_) return {};
    // The extent is the end of the selection that moves, so for a selected range the caret is
    // given there and not at its start.
    return area_->caretRectAt(controller_->selection().extentOffset);
}

QRect RichTextEditor::caretRectInWindow() const {
    const QRect rect = caretRect();
    if (rect.isNull()) return rect;
    // With the area at (20, 40) in the window, a caret at (5, 10) is given at (25, 50).
    return rect.translated(area_->mapTo(window(), QPoint(0, 0)));
}

// Gives two points, start then end, or none at all: if either end has no rectangle, the whole
// result is empty. A collapsed selection gives the same point twice.
std::vector<QPoint> RichTextEditor::selectionEndpoints() const {
    if (!controller_) return {};
    const TextSelection selection = controller_->selection();
    std::vector<QPoint> points;
    for (qsizetype position : {selection.start(), selection.end()}) {
        const QRect rect = area_->caretRectAt(position);
        if (rect.isNull()) return {};
        points.push_back(rect.bottomLeft());
    }
    return points;
}

std::vector<QPoint> RichTextEditor::selectionEndpointsInWindow() const {
    std::vector<QPoint> points = selectionEndpoints();
    const QPoint offset = area_->mapTo(window(), QPoint(0, 0));
    for (QPoint& point : points) point += offset;
    return points;
}

qsizetype RichTextEditor::positionAt(const QPoint& textAreaPoint) const {
    return area_->positionAt(textAreaPoint);
}

QRect RichTextEditor::characterRect(qsizetype position) const {
    return area_->characterRectAt(position);
}

QWidget* RichTextEditor::embedWidgetAt(qsizetype position) const {
    // Positions in a QTextDocument are int, hence the narrowing.
    return area_->embeds()->widgetAt(static_cast<int>(position));
}

void RichTextEditor::refreshEmbeds(const QString& type) {
    area_->embeds()->refresh(type);
}

}  // namespace norv::richtext
