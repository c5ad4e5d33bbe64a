#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/common/widgets/overlay_layer.h"

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace app {

class GrowingTextField;

// The frame every dark dialog shares: the theme's dark grey, a white title, lines of text and fields below
// it, and the buttons at the bottom right in the order they are added (the cancelling one first). Shown on a
// layer it holds the keyboard: Enter presses the last button added other than "취소" (the confirming one),
// Escape closes it as "취소" does.
class DarkDialog : public QDialog {
    Q_OBJECT

public:
    // Shown by present() in the middle of a dimmed layer over the window of `over`; a press on the layer
    // outside it closes it (rejected) unless it is not dismissible. However it closes, the layer goes with
    // it.
    DarkDialog(QWidget* over, const QString& title, bool dismissible = true);
    // A modal window of its own over `parent`, shown by open(): `text` (when there is any) and a row of
    // `buttons`, each closing the dialog with its index as the result code.
    DarkDialog(const QString& title, const QString& text, const QStringList& buttons, QWidget* parent);
    ~DarkDialog() override;

    // A line of text above the buttons; `smaller` sets it in smaller type.
    QLabel* addText(const QString& text, bool smaller = false);
    QLineEdit* addField(const QString& text, const QString& hint);
    // A field of `minLines` to `maxLines` lines that grows with its text; Enter breaks its lines.
    GrowingTextField* addTextArea(const QString& text, const QString& hint, int minLines, int maxLines);
    QPushButton* addButton(const QString& label);
    // A button whose press runs `action`; the button stays disabled until that has finished, so a second
    // press cannot start it again meanwhile.
    QPushButton* addActionButton(const QString& label, std::function<QCoro::Task<void>()> action);
    // "취소", which just closes.
    QPushButton* addCancelButton();

    // Shows the layer with the dialog; the first field, if any, takes the focus, else the dialog itself.
    void present();

    QString title() const;
    // The first line of text, or an empty one.
    QString text() const;
    // The button labelled `label`, or null.
    QPushButton* button(const QString& label) const;
    // The layer the dialog is shown on, null for a window of its own.
    OverlayLayer* layer() const { return layer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildFrame(const QString& title);

    QPointer<OverlayLayer> layer_;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QLineEdit* firstField_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace app
