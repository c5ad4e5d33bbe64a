/*
 * Builds two modal-looking panels, one with a note's comments and one with the shortcut help. Each
 * function fills a DialogPanel with its own layout and passes it to openPanel(), which puts it on
 * a dimmed OverlayLayer, wires the dismissal and centres it. The panels differ in the size
 * function they supply, which turns the layer's size into the panel's. Once handed over, a panel
 * belongs to its layer.
 */
#include "app/features/notes/views/note_screen/community/note_community_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/overlay_layer.h"
#include "app/features/notes/views/note_comment_section.h"
#include "app/features/notes/views/note_notifi.h"
#include "app/features/notes/views/note_screen/community/note_action_column.h"

namespace app {

namespace {

constexpr int kHelpMaxSide = 600;
constexpr int kPanelPadding = 16;

// A white rounded panel on the dialog layer.
class DialogPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills just the rounded shape, so the layer shows through at the corners.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, theme::color::white);
    }
};

// Opens a layer over the window of `over` with `panel` centred, sized by `size` from the layer's size.
OverlayLayer* openPanel(QWidget* over, const QString& name, DialogPanel* panel,
                        std::function<QSize(QSize)> size) {
    auto* layer = new OverlayLayer(over, theme::color::dialogBarrier);
    layer->setObjectName(name);
    // Gives the layer ownership of the panel. A change of parent also hides a widget, which is why
    // the panel is shown explicitly at the end.
    panel->setParent(layer);
    QObject::connect(layer, &OverlayLayer::pressedOutside, layer, &OverlayLayer::dismiss);
    layer->show();
    // The placement keeps its own copy of the size function, as it is held by the layer after this
    // call returns. In a layer of 1000 × 800 the comment panel becomes 600 × 560 and lands at
    // (200, 120).
    layer->setPlacement([panel, size = std::move(size)](OverlayLayer& into) {
        const QSize side = size(into.size());
        panel->setGeometry(
            QRect(QPoint((into.width() - side.width()) / 2, (into.height() - side.height()) / 2), side));
    });
    panel->show();
    return layer;
}

}  // namespace

OverlayLayer* showNoteCommentDialog(QWidget* over, QString noteOwnerId, QString noteId,
                                    QString currentUserId) {
    auto* panel = new DialogPanel;
    panel->setObjectName(QStringLiteral("noteCommentPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(panel);
    icon->setPixmap(icons::drawn(theme::color::grey800, drawCommentBubble).pixmap(22, 22));
    header->addWidget(icon);
    header->addWidget(theme::styledLabel(QStringLiteral("Comments"), QStringLiteral("noteCommentTitle"), 18,
                                         true, theme::color::grey900, panel));
    header->addStretch();
    auto* close = new QToolButton(panel);
    close->setObjectName(QStringLiteral("noteCommentClose"));
    close->setIcon(icons::clear(theme::color::grey800));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    header->addWidget(close);
    column->addLayout(header);
    // The stretch of 1 gives the thread all the height the header leaves. The ids were taken by
    // value and are not needed again here, so they are moved on.
    column->addWidget(
        new NoteCommentSection(std::move(noteOwnerId), std::move(noteId), std::move(currentUserId), panel),
        1);
    OverlayLayer* layer = openPanel(over, QStringLiteral("noteCommentDialog"), panel, [](QSize room) {
        // Multiplies before dividing: in whole numbers 6 / 10 would be 0.
        return QSize(room.width() * 6 / 10, room.height() * 7 / 10);
    });
    // Connected only now because the layer does not exist before openPanel().
    QObject::connect(close, &QToolButton::clicked, layer, &OverlayLayer::dismiss);
    return layer;
}

OverlayLayer* showCommandHelpDialog(QWidget* over) {
    auto* panel = new DialogPanel;
    panel->setObjectName(QStringLiteral("commandHelpPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    // The help page scrolls by itself, so it still works when the window leaves the panel less
    // than its full size.
    column->addWidget(new NoteNotifi(panel));
    return openPanel(over, QStringLiteral("commandHelpDialog"), panel, [](QSize room) {
        // The window caps each side separately: 1000 × 500 gives a panel of 600 × 500.
        return QSize(std::min(kHelpMaxSide, room.width()), std::min(kHelpMaxSide, room.height()));
    });
}

}  // namespace app
