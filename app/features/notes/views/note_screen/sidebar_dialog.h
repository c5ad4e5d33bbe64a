#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/features/notes/views/note_screen/overlay_menu.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace app {

// The look every dialog of the sidebar shares: dark grey, white title and text, light-grey hints, the
// buttons at the bottom right in the order they are added (the cancelling one first). It is shown in the
// middle of a dimmed layer over the window; a press on the layer outside it closes it (rejected) unless it
// is not dismissible. However it closes, the layer goes with it.
class SidebarDialog : public QDialog {
    Q_OBJECT

public:
    SidebarDialog(QWidget* over, const QString& title, bool dismissible = true);
    ~SidebarDialog() override;

    // A line of text above the buttons; `smaller` sets it in smaller type.
    QLabel* addText(const QString& text, bool smaller = false);
    QLineEdit* addField(const QString& text, const QString& hint);
    QPushButton* addButton(const QString& label);
    // A button whose press runs `action`; the button stays disabled until that has finished, so a second
    // press cannot start it again meanwhile.
    QPushButton* addActionButton(const QString& label, std::function<QCoro::Task<void>()> action);
    // "취소", which just closes.
    QPushButton* addCancelButton();

    // Shows the layer with the dialog; the first field, if any, takes the focus.
    void present();

    QString title() const;
    // The button labelled `label`, or null.
    QPushButton* button(const QString& label) const;
    OverlayLayer* layer() const { return layer_; }

private:
    QPointer<OverlayLayer> layer_;
    QVBoxLayout* body_;
    QHBoxLayout* buttons_;
    QLineEdit* firstField_ = nullptr;
};

}  // namespace app
