/*
 * Builds the floating format bar and keeps its controls in step with the selection of the
 * controller it was given. A press or choice goes through chooseHeader, toggleInline or
 * chooseAlignment, which format the selection and then call refresh, so the controls show what the
 * controller reports and not what was clicked. refresh turns the style into the data strings of
 * the combo boxes through currentHeaderValue and selectedAlignment. Without a controller the
 * choices do nothing and refresh shows an empty style. Nothing here listens to the controller, so
 * a selection that changes elsewhere shows only after another call to refresh.
 */
#include "app/features/notes/views/note_screen/editor/selection_toolbar.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <array>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/features/notes/views/note_screen/menus/color_picker_dialog.h"
#include "platform/richtext/controller.h"

namespace app {

namespace {

using norv::richtext::Attribute;
using norv::richtext::Attributes;
namespace keys = norv::richtext::keys;

constexpr QColor kBarColor{0x2B, 0x2C, 0x30};
// Both the limit and the distance: an anchor lower than 200 moves up by 200, so its top stays
// above 0.
constexpr int kAboveFar = 200;
constexpr int kAboveNear = 110;
// Fixed room kept below and to the right of the toolbar's corner; the widget's real size is not
// measured.
constexpr int kReservedHeight = 200;
constexpr int kLeftShift = 480;
constexpr int kReservedWidth = 720;

// The label is shown; the value is the item data that refresh searches for and chooseHeader
// compares.
struct HeaderEntry {
    const char* label;
    const char* value;
};
// Every string currentHeaderValue returns needs an entry here, or findData gives -1 and the box
// shows no choice.
constexpr std::array<HeaderEntry, 4> kHeaders{{
    {"Normal", "normal"},
    {"Heading 1", "h1"},
    {"Heading 2", "h2"},
    {"Heading 3", "h3"},
}};
// Fills the alignment box and is also the list selectedAlignment accepts, so what that returns is
// always found in the box.
constexpr std::array<const char*, 4> kAlignments{"left", "center", "right", "justify"};

// Four lines whose ends follow the alignment.
QIcon alignmentIcon(const QString& value) {
    return icons::drawn(theme::color::white, [value](QPainter& p) {
        // The lines lie between x 4 and 20. A width of 10 runs from 7 to 17 when centred and from
        // 10 to 20 at the right; justified lines all take the full 16.
        const qreal widths[] = {16, 10, 16, 10};
        for (int i = 0; i < 4; ++i) {
            const qreal width = value == QLatin1StringView("justify") ? 16 : widths[i];
            qreal left = 4;
            if (value == QLatin1StringView("center")) left = 12 - width / 2;
            if (value == QLatin1StringView("right")) left = 20 - width;
            const qreal y = 6 + i * 4;
            p.drawLine(QPointF(left, y), QPointF(left + width, y));
        }
    });
}

QToolButton* letterButton(const QString& name, const QString& letter, const QString& tooltip,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(letter);
    button->setToolTip(tooltip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // A press must not take the keyboard from the editor whose selection is being formatted.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    return button;
}

}  // namespace

QString currentHeaderValue(const Attributes& style) {
    const QJsonValue header = style.value(keys::header);
    // A missing header is undefined and a header stored as a string is no number; both fall
    // through to "normal".
    if (header.isDouble()) {
        const double level = header.toDouble();
        if (level == 1) return QStringLiteral("h1");
        if (level == 2) return QStringLiteral("h2");
        if (level == 3) return QStringLiteral("h3");
    }
    return QStringLiteral("normal");
}

QString selectedAlignment(const Attributes& style) {
    // A missing or non-string value becomes an empty string, which matches no alignment.
    const QString align = style.value(keys::align).toString();
    for (const char* value : kAlignments)
        if (align == QLatin1StringView(value)) return align;
    return QStringLiteral("left");
}

QPoint selectionToolbarPosition(QPointF anchor, QSize window) {
    // An anchor at (600, 150) in a window of 1000 by 700 gives top 40 and left 120, both within
    // the bounds of 500 and 280. At y 90 the top would be -20 and is clamped to 0.
    const double top = anchor.y() > kAboveFar ? anchor.y() - kAboveFar : anchor.y() - kAboveNear;
    const double left = anchor.x() - kLeftShift;
    // A window smaller than the reserved room pins the toolbar to the corner instead of inverting bounds.
    const double bottomBound = std::max(0, window.height() - kReservedHeight);
    const double rightBound = std::max(0, window.width() - kReservedWidth);
    return QPoint(qRound(std::clamp(left, 0.0, rightBound)), qRound(std::clamp(top, 0.0, bottomBound)));
}

SelectionToolbar::SelectionToolbar(QWidget* parent)
    : QFrame(parent),
      header_(new QComboBox(this)),
      bold_(letterButton(QStringLiteral("toolbarBold"), QStringLiteral("B"), QStringLiteral("Bold"), this)),
      italic_(
          letterButton(QStringLiteral("toolbarItalic"), QStringLiteral("I"), QStringLiteral("Italic"), this)),
      underline_(letterButton(QStringLiteral("toolbarUnderline"), QStringLiteral("U"),
                              QStringLiteral("Underline"), this)),
      align_(new QComboBox(this)),
      color_(new QToolButton(this)) {
    setObjectName(QStringLiteral("selectionToolbar"));
    // Mouse events the bar does not handle stop here instead of going on to the parent widget.
    setAttribute(Qt::WA_NoMousePropagation);
    // The bar's own background is not set here, as paintEvent draws it. The drop-down list does
    // need one, for its text is white.
    setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; border-radius: 4px; }"
                       "QToolButton:checked { background: %2; }"
                       "QComboBox { color: %1; background: transparent; border: none; padding: 2px 6px; }"
                       "QComboBox QAbstractItemView { color: %1; background: %3; }")
            .arg(theme::css(theme::color::white), theme::css(theme::color::white30), theme::css(kBarColor)));

    header_->setObjectName(QStringLiteral("toolbarHeader"));
    header_->setFocusPolicy(Qt::NoFocus);
    for (const HeaderEntry& entry : kHeaders)
        header_->addItem(QString::fromLatin1(entry.label), QString::fromLatin1(entry.value));
    align_->setObjectName(QStringLiteral("toolbarAlign"));
    align_->setFocusPolicy(Qt::NoFocus);
    for (const char* value : kAlignments) {
        const QString text = QString::fromLatin1(value);
        // The item has an icon but no text; the value is kept as its data and shown as its
        // tooltip.
        align_->addItem(alignmentIcon(text), QString(), text);
        align_->setItemData(align_->count() - 1, text, Qt::ToolTipRole);
    }
    // Each letter is shown in the style its button applies.
    QFont boldFont = bold_->font();
    boldFont.setBold(true);
    bold_->setFont(boldFont);
    QFont italicFont = italic_->font();
    italicFont.setItalic(true);
    italic_->setFont(italicFont);
    QFont underlineFont = underline_->font();
    underlineFont.setUnderline(true);
    underline_->setFont(underlineFont);
    color_->setObjectName(QStringLiteral("toolbarColor"));
    color_->setToolTip(QStringLiteral("텍스트 및 배경 색상"));
    color_->setAutoRaise(true);
    color_->setFocusPolicy(Qt::NoFocus);
    color_->setCursor(Qt::PointingHandCursor);
    color_->setIconSize(QSize(theme::size::rowIcon, theme::size::rowIcon));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    for (QWidget* control :
         std::initializer_list<QWidget*>{header_, bold_, italic_, underline_, align_, color_})
        row->addWidget(control);

    // activated comes only from a user's choice. With currentIndexChanged, the setCurrentIndex in
    // refresh would format the text again.
    connect(header_, &QComboBox::activated, this,
            [this](int index) { chooseHeader(header_->itemData(index).toString()); });
    // clicked is likewise not sent by setChecked, so refresh can set the buttons without toggling
    // the text.
    connect(bold_, &QToolButton::clicked, this, [this] { toggleInline(keys::bold); });
    connect(italic_, &QToolButton::clicked, this, [this] { toggleInline(keys::italic); });
    connect(underline_, &QToolButton::clicked, this, [this] { toggleInline(keys::underline); });
    connect(align_, &QComboBox::activated, this,
            [this](int index) { chooseAlignment(align_->itemData(index).toString()); });
    connect(color_, &QToolButton::clicked, this, &SelectionToolbar::colorPickerRequested);
    refresh();
}

void SelectionToolbar::setController(norv::richtext::RichTextController* controller) {
    // Held by a QPointer: the bar does not own the controller, and the pointer turns null when the
    // controller is destroyed. Null may be passed too.
    controller_ = controller;
    refresh();
}

void SelectionToolbar::refresh() {
    const Attributes style = controller_ ? controller_->selectionStyle() : Attributes();
    header_->setCurrentIndex(header_->findData(currentHeaderValue(style)));
    // The presence of the key decides, not its value; toggleInline tests the same way, so button
    // and action agree.
    bold_->setChecked(style.contains(keys::bold));
    italic_->setChecked(style.contains(keys::italic));
    underline_->setChecked(style.contains(keys::underline));
    align_->setCurrentIndex(align_->findData(selectedAlignment(style)));
    color_->setIcon(QIcon(buildColorPickerIcon(style)));
}

void SelectionToolbar::chooseHeader(const QString& value) {
    if (!controller_) return;
    if (value == QLatin1StringView("h1")) controller_->formatSelection(Attribute::header(1));
    if (value == QLatin1StringView("h2")) controller_->formatSelection(Attribute::header(2));
    if (value == QLatin1StringView("h3")) controller_->formatSelection(Attribute::header(3));
    // Removing is asked for only when there is a header, so plain text gets no needless change.
    // The level 1 here stands for any level: a "h3" selection takes this path too.
    if (value == QLatin1StringView("normal") && controller_->selectionStyle().contains(keys::header))
        controller_->formatSelection(Attribute::header(1).unset());
    refresh();
}

void SelectionToolbar::toggleInline(const QString& key) {
    if (!controller_) return;
    // The selection's style decides, not the button, which has already flipped itself on the
    // click. Without the key the selection gets it with true; with the key it is unset, and
    // refresh then corrects the button.
    const Attribute attribute = Attribute::custom(key, true);
    controller_->formatSelection(controller_->selectionStyle().contains(key) ? attribute.unset() : attribute);
    refresh();
}

void SelectionToolbar::chooseAlignment(const QString& value) {
    if (!controller_) return;
    // "left" is written, not removed: the line says so explicitly.
    controller_->formatSelection(Attribute::align(value));
    refresh();
}

void SelectionToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // The corners outside the rounded shape stay unpainted. The controls are children and are
    // painted over the bar afterwards.
    bar.addRoundedRect(QRectF(rect()), theme::size::panelRadius, theme::size::panelRadius);
    painter.fillPath(bar, kBarColor);
}

}  // namespace app
