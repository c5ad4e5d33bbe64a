#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/features/notes/views/note_screen/editor/note_colors.h"
#include "platform/richtext/attribute.h"

namespace norv::richtext {
class RichTextController;
}

namespace app {

class OverlayLayer;

// The colour button's icon for a selection style: an "A" in the text colour (white when none) over a bar
// in the background colour (a faint white outline when none).
QPixmap buildColorPickerIcon(const norv::richtext::Attributes& style);

// One palette entry: a 36 x 36 rounded tile with a bold "A", framed in the primary colour when selected.
class ColorTile : public QWidget {
    Q_OBJECT

public:
    ColorTile(note_colors::ColorOption option, bool background, bool selected, QWidget* parent = nullptr);

    const note_colors::ColorOption& option() const { return option_; }
    bool isBackground() const { return background_; }
    bool isSelected() const { return selected_; }
    QColor tileColor() const;
    QColor letterColor() const;

    QSize sizeHint() const override { return QSize(kSide, kSide); }
    static constexpr int kSide = 36;

Q_SIGNALS:
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    note_colors::ColorOption option_;
    bool background_;
    bool selected_;
};

// The dark panel of the colour dialog: "텍스트 색상" with the text palette, then "배경 색상" with the
// background palette. Choosing a tile applies it to the controller's selection and emits `chosen`.
class ColorPickerPanel : public QFrame {
    Q_OBJECT

public:
    // The current values are read once, from the controller's selection style.
    ColorPickerPanel(norv::richtext::RichTextController* controller, QWidget* parent = nullptr);

    const QList<ColorTile*>& textTiles() const { return textTiles_; }
    const QList<ColorTile*>& backgroundTiles() const { return backgroundTiles_; }
    const std::optional<QString>& currentText() const { return currentText_; }
    const std::optional<QString>& currentBackground() const { return currentBackground_; }

Q_SIGNALS:
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildColorOptionsWrap(const std::optional<QString>& current, bool background,
                                   const QList<note_colors::ColorOption>& palette, QList<ColorTile*>& tiles);

    QPointer<norv::richtext::RichTextController> controller_;
    std::optional<QString> currentText_;
    std::optional<QString> currentBackground_;
    QList<ColorTile*> textTiles_;
    QList<ColorTile*> backgroundTiles_;
};

// Opens the colour dialog over the window of `over` (dimmed), centred; it closes after a tile is chosen or
// on a press outside it. Gives the layer holding the panel.
OverlayLayer* openColorPicker(QWidget* over, norv::richtext::RichTextController* controller);
// The same, completing when the dialog has closed.
QCoro::Task<void> showTextAndBackgroundColorPicker(QWidget* over,
                                                   norv::richtext::RichTextController* controller);

}  // namespace app
