#pragma once

#include <QPainter>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

#include "platform/richtext/view/checkbox_builder.h"

namespace app {

// The check box of checklist lines in the note editor and in read-only note views: light blue when
// ticked. The editor paints it; a tap hands the new state to the editor's callback.
class CheckboxBuilder : public norv::richtext::CheckboxBuilder {
public:
    class Box : public norv::richtext::CheckboxView {
    public:
        Box(bool checked, std::function<void(bool)> onChanged);

        bool checked() const { return checked_; }
        QSize size() const override;
        void paint(QPainter& painter, const QRect& rect) const override;
        void tap() override;
        // A change of the box's value. Only true and false reach the editor: a box that offers a third
        // state (no value) changes nothing with it.
        void change(std::optional<bool> value);

    private:
        bool checked_;
        std::function<void(bool)> onChanged_;
    };

    std::unique_ptr<norv::richtext::CheckboxView> build(bool checked,
                                                        std::function<void(bool)> onChanged) const override;
};

}  // namespace app
