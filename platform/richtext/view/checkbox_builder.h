#pragma once

#include <QPainter>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

namespace norv::richtext {

// The check box of one checklist line, as the editor's owner draws it. Boxes are painted, not
// widgets: the editor asks for a line's view when it paints the line's box or when the box is tapped
// and drops it right after, so a long check list costs nothing beyond the lines on screen.
class CheckboxView {
public:
    virtual ~CheckboxView() = default;
    // The space the box takes; the editor puts it before the line's text, centred on its first row.
    virtual QSize size() const = 0;
    virtual void paint(QPainter& painter, const QRect& rect) const = 0;
    // The user tapped the box of an editable line.
    virtual void tap() = 0;
};

// Makes the check box views of an editor's checklist lines.
class CheckboxBuilder {
public:
    virtual ~CheckboxBuilder() = default;
    // The view of a line whose box is `checked`. `onChanged` gives the line that state: the editor's own
    // change of the line's "list" attribute. A view built for painting gets a callback that does nothing.
    virtual std::unique_ptr<CheckboxView> build(bool checked, std::function<void(bool)> onChanged) const = 0;
};

}  // namespace norv::richtext
