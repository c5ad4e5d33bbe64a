/*
 * Builds the input bar and its scope switch and keeps both in step with their owner. Flags arrive
 * through the constructor or rebuild(), and apply() turns them into badge, icons and tips. A click
 * leaves through a callback in options_ and changes no flag here, so the bar looks different only
 * once the owner rebuilds it. Size runs the other way: a text change reaches fitField(), which
 * sets the field's height and calls place(), and a resize of the parent reaches place() through
 * eventFilter(). The switch likewise reports a tap and waits for setPublic().
 */
#include "app/features/command/views/chat_input_widget.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/plain_label.h"

namespace app {

namespace {

// One accent for each mode, used by the badge and by its toggle when on; the switch borrows the
// web and note colours for its two sides.
constexpr QColor kWeb = theme::color::green;
constexpr QColor kNote = theme::color::blue;
constexpr QColor kSpace = theme::color::purple;
constexpr QColor kPdf = theme::color::red;
constexpr QColor kIdle = theme::color::grey600;

QIcon spaceIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        p.drawLine(QPointF(9, 9), QPointF(9, 19));
    });
}

// The colour is captured as well as passed on, because this shape is filled with it and not only
// outlined.
QIcon sendIcon(const QColor& color) {
    return icons::drawn(color, [color](QPainter& p) {
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(3, 4), QPointF(21, 12), QPointF(3, 20), QPointF(6, 12)});
    });
}

QToolButton* toggleButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setMinimumSize(32, 32);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The PDF tip wins over the on state: with both `pdf` and `on` set, the button still shows
// `pdfTip`.
QString toggleTip(bool pdf, bool on, const QString& pdfTip, const QString& offTip) {
    if (pdf) return pdfTip;
    return on ? QStringLiteral("일반 대화 모드") : offTip;
}

}  // namespace

QIcon globeIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
    });
}

ChatInputWidget::ChatInputWidget(Options options, QWidget* parent)
    : QFrame(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("chatInput"));
    // The selectors match object names, so the names set on this frame and on the strip below must
    // stay the same as here. The badge carries its own sheet, set in apply().
    setStyleSheet(
        QStringLiteral("#chatInput { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"
                       "#modeStrip { background: #F5F5F5; border-top-left-radius: 12px;"
                       " border-top-right-radius: 12px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    // The negative offset throws the shadow upwards, towards the content above a bar that sits at
    // the bottom.
    shadow->setOffset(0, -2);
    shadow->setColor(QColor(0, 0, 0, 25));
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    // One pixel on each side keeps the strip and the field from covering the frame's border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("modeStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(10, 4, 6, 4);
    badge_ = new QWidget(strip);
    badge_->setObjectName(QStringLiteral("modeBadge"));
    badge_->setAttribute(Qt::WA_StyledBackground);
    // Bounds the whole badge; apply() cuts the label's text at 130 px to suit.
    badge_->setMaximumWidth(150);
    auto* badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(6, 2, 6, 2);
    badgeRow->setSpacing(4);
    pdfIcon_ = plainLabel(badge_);
    pdfIcon_->setPixmap(icons::pdf(kPdf).pixmap(12, 12));
    badgeLabel_ = plainLabel(badge_);
    autoTag_ = plainLabel(QStringLiteral("AUTO"), badge_);
    autoTag_->setStyleSheet(
        QStringLiteral("background: #F44336; color: white; font-size: 8px; font-weight: bold;"
                       " border-radius: 3px; padding: 0 3px;"));
    badgeRow->addWidget(pdfIcon_);
    badgeRow->addWidget(badgeLabel_, 1);
    badgeRow->addWidget(autoTag_);
    stripRow->addWidget(badge_);
    stripRow->addStretch(1);
    web_ = toggleButton(strip);
    note_ = toggleButton(strip);
    space_ = toggleButton(strip);
    switch_ = new PublicPrivateSwitch(strip);
    stripRow->addWidget(web_);
    stripRow->addWidget(note_);
    stripRow->addWidget(space_);
    stripRow->addSpacing(4);
    stripRow->addWidget(switch_);
    column->addWidget(strip);

    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(10, 6, 8, 6);
    inputRow->setSpacing(8);
    field_ = new QPlainTextEdit(this);
    field_->setPlaceholderText(QStringLiteral("메시지를 입력해주세요"));
    field_->setFrameShape(QFrame::NoFrame);
    QFont font = field_->font();
    font.setPixelSize(14);
    field_->setFont(font);
    field_->document()->setDocumentMargin(10);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sees a key before the text edit does, which lets Enter send instead of breaking
    // the line.
    field_->installEventFilter(this);
    send_ = new QToolButton(this);
    send_->setAutoRaise(true);
    send_->setIcon(sendIcon(theme::color::blue));
    send_->setIconSize(QSize(20, 20));
    send_->setMinimumSize(36, 36);
    send_->setCursor(Qt::PointingHandCursor);
    inputRow->addWidget(field_, 1);
    inputRow->addWidget(send_, 0, Qt::AlignBottom);
    column->addLayout(inputRow);

    connect(web_, &QToolButton::clicked, this, [this] {
        if (options_.onToggleWebSearch) options_.onToggleWebSearch();
    });
    connect(note_, &QToolButton::clicked, this, [this] {
        if (options_.onToggleNoteSearch) options_.onToggleNoteSearch();
    });
    connect(space_, &QToolButton::clicked, this, [this] {
        if (options_.onToggleSpaceSearch) options_.onToggleSpaceSearch();
    });
    connect(switch_, &PublicPrivateSwitch::trackTapped, this, [this] {
        if (options_.onTogglePublic) options_.onTogglePublic();
    });
    connect(send_, &QToolButton::clicked, this, &ChatInputWidget::submitMessage);
    // Every change of the text counts, typed or set by code, so the field also shrinks again when
    // submitMessage() clears it.
    connect(field_->document(), &QTextDocument::contentsChanged, this, &ChatInputWidget::fitField);

    // The bar places itself instead of relying on a layout of the parent, so it has to hear of the
    // parent's resizes.
    if (parent) parent->installEventFilter(this);
    // Comes before the sizing, because the icons, the label and the switch's visibility that it
    // sets all enter the size hint place() reads.
    apply();
    fitField();
    place();
    field_->setFocus();
}

// The whole struct is replaced, callbacks included: one left out of the new options is gone, and
// its button then does nothing.
void ChatInputWidget::rebuild(Options options) {
    options_ = std::move(options);
    apply();
}

void ChatInputWidget::restoreText(const QString& text) {
    // The text isn't trimmed here, so even a lone space counts as something typed and is kept.
    if (!field_->toPlainText().isEmpty()) return;
    field_->setPlainText(text);
    // setPlainText() leaves the cursor at the start; the user goes on typing at the end.
    field_->moveCursor(QTextCursor::End);
}

// The first flag set decides, in the order web, note, space, PDF; the context name is the
// fallback. activeSearchModeColor() tests in the same order and must be kept in step, or the badge
// would name one mode in the colour of another. With web and PDF both set, the badge reads "Web
// Search" in kWeb.
QString ChatInputWidget::activeSearchModeText() const {
    if (options_.isWebSearchMode) return QStringLiteral("Web Search");
    if (options_.isNoteSearchMode) return QStringLiteral("Note Search");
    if (options_.isSpaceSearchMode) return QStringLiteral("Space Search");
    if (options_.isPdfContext) return QStringLiteral("PDF Auto-Search");
    return options_.contextName;
}

QColor ChatInputWidget::activeSearchModeColor() const {
    if (options_.isWebSearchMode) return kWeb;
    if (options_.isNoteSearchMode) return kNote;
    if (options_.isSpaceSearchMode) return kSpace;
    if (options_.isPdfContext) return kPdf;
    return kIdle;
}

// Derives the whole look from options_ and is run again in full for each new set of flags, so both
// values of a flag must be handled here.
void ChatInputWidget::apply() {
    const QColor color = activeSearchModeColor();
    const auto rgba = [](const QColor& c, double alpha) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
    };
    badge_->setStyleSheet(
        QStringLiteral("#modeBadge { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(rgba(color, 0.1), rgba(color, 0.3)));
    badgeLabel_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; font-weight: bold;").arg(color.name()));
    const QString text = activeSearchModeText();
    badgeLabel_->setText(badgeLabel_->fontMetrics().elidedText(text, Qt::ElideRight, 130));
    // The tip holds the full text, since the label may show it shortened.
    badgeLabel_->setToolTip(text);
    // These two follow the PDF flag alone, so they stay visible when a search mode has taken over
    // the badge's text and colour.
    pdfIcon_->setVisible(options_.isPdfContext);
    autoTag_->setVisible(options_.isPdfContext);

    const bool pdf = options_.isPdfContext;
    web_->setIcon(globeIcon(options_.isWebSearchMode ? kWeb : kIdle));
    web_->setToolTip(toggleTip(pdf, options_.isWebSearchMode, QStringLiteral("PDF 모드 종료 후 웹 검색 시작"),
                               QStringLiteral("웹 검색 모드")));
    note_->setIcon(icons::note(options_.isNoteSearchMode ? kNote : kIdle));
    note_->setToolTip(toggleTip(pdf, options_.isNoteSearchMode,
                                QStringLiteral("PDF 모드 종료 후 노트 검색 시작"),
                                QStringLiteral("노트 검색 모드")));
    space_->setIcon(spaceIcon(options_.isSpaceSearchMode ? kSpace : kIdle));
    space_->setToolTip(toggleTip(pdf, options_.isSpaceSearchMode,
                                 QStringLiteral("PDF 모드 종료 후 Space 검색 시작"),
                                 QStringLiteral("Space 검색 모드")));
    switch_->setPublic(options_.isPublic);
    // The scope matters to the note search only; in other modes the switch keeps its value but is
    // hidden.
    switch_->setVisible(options_.isNoteSearchMode);
}

void ChatInputWidget::submitMessage() {
    const QString text = field_->toPlainText().trimmed();
    if (text.isEmpty()) return;
    // Cleared before the callback runs: an owner that refuses the message can call restoreText()
    // from inside it, and that fills only an empty field.
    field_->clear();
    if (options_.onSubmitted) options_.onSubmitted(text);
}

void ChatInputWidget::fitField() {
    // One line when empty, growing with the text up to five and scrolling beyond.
    const QFontMetrics metrics(field_->font());
    // The layout of a QPlainTextEdit gives its document's height in lines, wrapped ones included,
    // not in pixels.
    const int lines = std::clamp(int(field_->document()->size().height()), 1, 5);
    const int margin = int(2 * field_->document()->documentMargin());
    // With three lines, a line spacing of 17 and the document margin of 10, this is 3 * 17 + 20 +
    // 2 = 73 px.
    field_->setFixedHeight(lines * metrics.lineSpacing() + margin + 2);
    // The field's height is part of the bar's, so the bar must be moved up by what it grew to keep
    // its lower edge in place.
    place();
}

void ChatInputWidget::place() {
    QWidget* owner = parentWidget();
    if (!owner) return;
    const int height = sizeHint().height();
    // In a parent of 400 by 600 a bar 90 high goes to (8, 502) and is 384 wide, which leaves 8 px
    // below it.
    setGeometry(kMargin, owner->height() - kMargin - height, owner->width() - 2 * kMargin, height);
    // Keeps the bar above siblings that were added to the parent later.
    raise();
}

bool ChatInputWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only watched, not consumed: the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift+Enter falls through to the text edit, which breaks the line.
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            submitMessage();
            // Consumes the key; otherwise the field just cleared would receive a line break.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

PublicPrivateSwitch::PublicPrivateSwitch(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::ArrowCursor);
}

void PublicPrivateSwitch::setPublic(bool isPublic) {
    // Each rebuild of the bar calls this, so an unchanged value must not restart a slide.
    if (public_ == isPublic) return;
    // Where the knob stands now, on its way or at its side: the slide starts there.
    const double from = knobPosition();
    // Set only after `from` was read: at rest knobPosition() answers from public_, and the slide
    // would otherwise start where it ends.
    public_ = isPublic;
    if (slide_.count() > 0) {
        // Made at the first slide and reused after that; the switch owns it as its parent.
        if (!knob_) {
            knob_ = new QVariantAnimation(this);
            connect(knob_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
        knob_->stop();
        // A reversal takes the full duration too: turned back at 0.5, the knob covers that half in
        // the whole time.
        knob_->setDuration(int(slide_.count()));
        knob_->setStartValue(from);
        // The same values knobPosition() gives at rest, so the knob doesn't jump when the slide
        // ends.
        knob_->setEndValue(isPublic ? 1.0 : 0.0);
        knob_->start();
    }
    // The label, icon and track colour change at once, with or without a slide.
    update();
}

void PublicPrivateSwitch::setPrivateLabel(QString label) {
    privateLabel_ = std::move(label);
    update();
}

void PublicPrivateSwitch::setKnobSlide(std::chrono::milliseconds duration) {
    slide_ = duration;
}

double PublicPrivateSwitch::knobPosition() const {
    if (knob_ && knob_->state() == QAbstractAnimation::Running) return knob_->currentValue().toDouble();
    return public_ ? 1.0 : 0.0;
}

QString PublicPrivateSwitch::label() const {
    return public_ ? QStringLiteral("전체") : privateLabel_;
}

QSize PublicPrivateSwitch::sizeHint() const {
    // From the left: padding 8, icon 14, gap 4, label 50, gap 4, track 24, padding 8, so 112 by
    // 28. paintEvent() uses the same figures as fixed offsets (the label starts at 8 + 14 + 4 =
    // 26), so change them together.
    return {8 + 14 + 4 + 50 + 4 + 24 + 8, 28};
}

QRect PublicPrivateSwitch::trackRect() const {
    // Measured from the right edge: at the hinted size the track is at (80, 7). Painting and tap
    // detection share this rectangle.
    return QRect(width() - 8 - 24, (height() - 14) / 2, 24, 14);
}

void PublicPrivateSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(theme::color::grey600);
    p.setBrush(theme::color::grey800);
    // The half-pixel inset keeps the one-pixel edge inside the widget; a radius of 14 is half the
    // hinted height, which makes the ends round.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const QColor iconColor = public_ ? kWeb : kNote;
    (public_ ? globeIcon(iconColor) : QIcon(icons::person(14, iconColor, false)))
        .paint(&p, QRect(8, (height() - 14) / 2, 14, 14));
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(theme::color::white);
    p.drawText(QRect(26, 0, 50, height()), Qt::AlignCenter, label());
    const QRect track = trackRect();
    p.setPen(Qt::NoPen);
    p.setBrush(public_ ? kWeb : theme::color::grey500);
    p.drawRoundedRect(track, 7, 7);
    p.setBrush(theme::color::white);
    // The 12 px knob keeps 1 px of track on either side, so it travels 24 - 14 = 10 px. With the
    // track at 80 it is drawn at 81 for position 0, 86 for 0.5 and 91 for 1.
    const int knobX = track.left() + 1 + int(std::lround(knobPosition() * (track.width() - 14)));
    p.drawEllipse(QRect(knobX, track.top() + 1, 12, 12));
}

// Reports the tap without flipping public_; the knob moves when the owner answers with
// setPublic().
void PublicPrivateSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && trackRect().contains(event->position().toPoint()))
        emit trackTapped();
}

}  // namespace app
