/*
 * Shows how far a picked PDF has got through processing, in a modal dialog with a scale-in card
 * and an animated bar. The constructor builds all widgets once and then watches the provider. Each
 * state it reports goes to `showState`, which stores it and rewrites the widgets from it.
 * `paintEvent` looks at that stored state and, once it is an outcome, queues `reportOutcome`,
 * which calls the matching callback. The bar keeps its own animation, so it may still be moving
 * when the texts already show the new state.
 */
#include "app/features/pdfviewer/views/pdf_processing_progress_dialog.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/pdfviewer/view_models/pdf_view_model.h"
#include "platform/state/view_watch.h"

namespace app {

// Draws its widget scaled about its centre, for the dialog's scale-in.
class ScaleEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    double scale() const { return scale_; }
    // The effect has to ask for the redraw itself: a changed `scale_` alone would not repaint the
    // widget.
    void setScale(double scale) {
        scale_ = scale;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        // The size is taken in device-independent units to match the logical offset. On a 2x
        // screen a pixmap 800 pixels wide counts as 400, so its centre lies at 200; raw pixels
        // would put the fixed point at the right edge.
        const QPointF centre = QRectF(offset, pixmap.deviceIndependentSize()).center();
        painter->save();
        // The painter applies these to a point in reverse order: centre to origin, scale, then
        // back. With centre x 200 and scale 0.8, x 0 lands on 200 + 0.8 × (0 − 200) = 40 while 200
        // stays where it is.
        painter->translate(centre);
        painter->scale(scale_, scale_);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double scale_ = 1.0;
};

namespace {

const QColor kProgressOrange{0xFF, 0x98, 0x00};
const QColor kProgressDarkRed{0xC6, 0x28, 0x28};
const QColor kProgressErrorTint{0xFF, 0xEB, 0xEE};

// `storing` and `completed` share green. The switch has no default label, so compilers can warn
// when a new status is left out; the return after it serves values outside the enum.
QColor statusColor(PdfProcessingStatus status) {
    switch (status) {
        case PdfProcessingStatus::idle:
            return theme::color::grey500;
        case PdfProcessingStatus::uploading:
            return theme::color::blue;
        case PdfProcessingStatus::extracting:
            return kProgressOrange;
        case PdfProcessingStatus::embedding:
            return theme::color::purple;
        case PdfProcessingStatus::storing:
        case PdfProcessingStatus::completed:
            return theme::color::green;
        case PdfProcessingStatus::error:
            return theme::color::red;
    }
    return theme::color::grey500;
}

// The drawings keep to coordinates between 2 and 23, with y growing downwards. `error` leaves the
// switch and shares the final drawing with values outside the enum, which `statusColor` turns
// grey.
QIcon statusIcon(PdfProcessingStatus status) {
    const QColor color = statusColor(status);
    switch (status) {
        case PdfProcessingStatus::idle:  // hourglass
            return icons::drawn(color, [](QPainter& p) {
                p.drawLine(QPointF(6, 3), QPointF(18, 3));
                p.drawLine(QPointF(6, 21), QPointF(18, 21));
                p.drawPolyline(QPolygonF({{7, 3}, {17, 12}, {7, 21}}));
                p.drawPolyline(QPolygonF({{17, 3}, {7, 12}, {17, 21}}));
            });
        case PdfProcessingStatus::uploading:  // cloud with an arrow up
            return icons::drawn(color, [](QPainter& p) {
                QPainterPath cloud;
                // Angles are in degrees from three o'clock, and a negative sweep runs clockwise.
                // The first arc goes from (6, 18) up to (6, 10), the second over the top from (6,
                // 10.5) to (17, 10.5), the third from (19, 10) down to (19, 18). `arcTo` joins the
                // gaps with lines, and closing the path draws the flat base.
                cloud.moveTo(7, 18);
                cloud.arcTo(QRectF(2, 10, 8, 8), 270, -180);
                cloud.arcTo(QRectF(6, 5, 11, 11), 180, -180);
                cloud.arcTo(QRectF(15, 10, 8, 8), 90, -180);
                cloud.closeSubpath();
                p.drawPath(cloud);
                p.drawLine(QPointF(12, 17), QPointF(12, 11));
                p.drawPolyline(QPolygonF({{9.5, 13.5}, {12, 11}, {14.5, 13.5}}));
            });
        case PdfProcessingStatus::extracting:  // text fields
            return icons::drawn(color, [](QPainter& p) {
                p.drawLine(QPointF(4, 5), QPointF(16, 5));
                p.drawLine(QPointF(10, 5), QPointF(10, 19));
                p.drawLine(QPointF(14, 12), QPointF(21, 12));
                p.drawLine(QPointF(17.5, 12), QPointF(17.5, 19));
            });
        case PdfProcessingStatus::embedding:  // a head with a thought
            return icons::drawn(color, [](QPainter& p) {
                QPainterPath head;
                head.moveTo(9, 21);
                head.lineTo(9, 17);
                head.cubicTo(4, 15, 4, 4, 12, 3);
                head.cubicTo(18, 3, 20, 8, 19, 11);
                head.lineTo(21, 14);
                head.lineTo(19, 15);
                head.lineTo(19, 19);
                head.lineTo(16, 19);
                head.lineTo(16, 21);
                p.drawPath(head);
                p.drawEllipse(QPointF(12, 10), 2.5, 2.5);
            });
        case PdfProcessingStatus::storing:  // stacked drives
            return icons::drawn(color, [](QPainter& p) {
                // Each drive is 5 high with a gap of 1, so the three fill y 4 to 21. The dot sits
                // at half height, at 6.5 for the first.
                for (int y : {4, 10, 16}) {
                    p.drawRoundedRect(QRectF(3, y, 18, 5), 1, 1);
                    p.drawPoint(QPointF(6, y + 2.5));
                }
            });
        case PdfProcessingStatus::completed:  // check circle
            return icons::drawn(color, [](QPainter& p) {
                p.drawEllipse(QPointF(12, 12), 9, 9);
                p.drawPolyline(QPolygonF({{8, 12.5}, {11, 15.5}, {16.5, 9.5}}));
            });
        case PdfProcessingStatus::error:
            break;
    }
    // Reached for `error` through the break above: a circle with an exclamation mark, whose dot is
    // the single point at y 16.5.
    return icons::drawn(color, [](QPainter& p) {  // error
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
    });
}

// The label's size is fixed because an icon may return a pixmap smaller than asked for; the layout
// then stays the same.
QLabel* progressIconLabel(const QIcon& icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// `name()` yields "#rrggbb" without alpha, so a translucent colour would come out opaque.
QString buttonStyle(const QColor& background) {
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
               " padding: 8px 18px; }")
        .arg(background.name());
}

}  // namespace

PdfProgressBar::PdfProgressBar(QWidget* parent)
    : QWidget(parent), color_(theme::color::blue), animation_(new QVariantAnimation(this)) {
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_->setDuration(PdfProcessingProgressDialog::kAnimationMs);
    // Each animation step is copied into `shown_`, which the painting and `fillWidth` read. They
    // therefore follow the value on screen, not the target.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

// Moves the bar from where it is drawn now to the new fraction, in the same time whatever the
// distance. A call with the target already set is ignored, so states that repeat a progress value
// do not restart the movement.
void PdfProgressBar::setProgress(double progress) {
    const double target = std::clamp(progress, 0.0, 1.0);
    // While moving, the end value is compared and not `shown_`: a bar on its way to 0.6 may be
    // passing 0.4 just when 0.4 is asked for, and has to be stopped there.
    if (animation_->state() == QAbstractAnimation::Running) {
        if (animation_->endValue().toDouble() == target) return;
        animation_->stop();
    } else if (shown_ == target) {
        return;
    }
    // Starting at the drawn value avoids a jump. A bar heading for 0.5 that has reached 0.3 goes
    // from 0.3 to 0.8 when 0.8 arrives.
    animation_->setStartValue(shown_);
    animation_->setEndValue(target);
    animation_->start();
}

// The colour changes at once, without an animation, even while the width is still moving.
void PdfProgressBar::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

// Computed from the current width, so a resize needs no bookkeeping: a fraction of 0.25 on a bar
// 352 wide gives 88.
double PdfProgressBar::fillWidth() const {
    return shown_ * width();
}

// The width is only a wish, as the horizontal policy is Expanding; the height repeats the fixed 8.
QSize PdfProgressBar::sizeHint() const {
    return {200, 8};
}

void PdfProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Half the height, 4 here, makes the ends full half circles.
    const double radius = height() / 2.0;
    painter.setBrush(theme::color::grey300);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    if (fillWidth() <= 0) return;
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), radius, radius);
}

// Either callback may be empty; `reportOutcome` checks before it calls. `fileName` is used for the
// label and its tooltip and is not kept in a member.
PdfProcessingProgressDialog::PdfProcessingProgressDialog(QString fileName, std::function<void()> onComplete,
                                                         std::function<void()> onError, QWidget* parent)
    : QDialog(parent), onComplete_(std::move(onComplete)), onError_(std::move(onError)) {
    setModal(true);
    setWindowTitle(QStringLiteral("PDF 처리 중"));
    setFixedWidth(kWidth);
    // No close button: only the pipeline's end or the dialog's own buttons close it.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint &
                   ~Qt::WindowContextHelpButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("pdfProgressCard"));
    outer->addWidget(card_);
    // The card takes ownership of the effect and deletes it if another one is set, so
    // `scaleEffect_` is valid only while this stays the card's effect.
    scaleEffect_ = new ScaleEffect(card_);
    card_->setGraphicsEffect(scaleEffect_);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(progressIconLabel(icons::pdfOutlined(theme::color::red), 32, card_));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("PDF 처리 중"), card_);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titles->addWidget(title);
    auto* nameLabel = new QLabel(card_);
    nameLabel->setObjectName(QStringLiteral("pdfProgressFileName"));
    nameLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color::grey600.name()));
    // One line, cut with an ellipsis at the width the header leaves.
    const int nameWidth = kWidth - 24 * 2 - 32 - 12;
    // The room is 400 − 48 for the margins − 32 for the icon − 12 for the spacing = 308. Cutting
    // once is enough because the dialog's width is fixed; a resizable dialog would have to cut
    // again. The tooltip keeps the full name.
    nameLabel->setText(QFontMetrics(nameLabel->font()).elidedText(fileName, Qt::ElideRight, nameWidth));
    nameLabel->setToolTip(fileName);
    titles->addWidget(nameLabel);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Progress row and bar.
    auto* progressRow = new QHBoxLayout;
    statusLabel_ = new QLabel(card_);
    statusLabel_->setObjectName(QStringLiteral("pdfProgressStatus"));
    percentLabel_ = new QLabel(card_);
    percentLabel_->setObjectName(QStringLiteral("pdfProgressPercent"));
    QFont bold = percentLabel_->font();
    bold.setBold(true);
    percentLabel_->setFont(bold);
    progressRow->addWidget(statusLabel_, 1);
    progressRow->addWidget(percentLabel_);
    column->addLayout(progressRow);
    bar_ = new PdfProgressBar(card_);
    column->addWidget(bar_);

    // Status box.
    auto* statusBox = new QWidget(card_);
    statusBox->setObjectName(QStringLiteral("pdfProgressStatusBox"));
    // The id selector keeps the background and the radius off the labels inside the box. It has to
    // match the object name set above, or the box loses its style.
    statusBox->setStyleSheet(QStringLiteral("#pdfProgressStatusBox { background: %1; border-radius: 8px; }")
                                 .arg(theme::color::grey100.name()));
    auto* boxRow = new QHBoxLayout(statusBox);
    boxRow->setContentsMargins(12, 12, 12, 12);
    boxRow->setSpacing(12);
    statusIcon_ = new QLabel(statusBox);
    statusIcon_->setFixedSize(24, 24);
    boxRow->addWidget(statusIcon_);
    auto* boxTexts = new QVBoxLayout;
    boxTexts->setSpacing(2);
    boxStatusLabel_ = new QLabel(statusBox);
    boxStatusLabel_->setFont(bold);
    messageLabel_ = new QLabel(statusBox);
    messageLabel_->setObjectName(QStringLiteral("pdfProgressMessage"));
    messageLabel_->setWordWrap(true);
    QFont small = messageLabel_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    messageLabel_->setFont(small);
    messageLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color::grey600.name()));
    boxTexts->addWidget(boxStatusLabel_);
    boxTexts->addWidget(messageLabel_);
    boxRow->addLayout(boxTexts, 1);
    spinner_ = new CustomLoadingIndicator(16, std::nullopt, statusBox);
    boxRow->addWidget(spinner_);
    column->addWidget(statusBox);

    // Error box.
    errorBox_ = new QWidget(card_);
    errorBox_->setObjectName(QStringLiteral("pdfProgressErrorBox"));
    errorBox_->setStyleSheet(QStringLiteral("#pdfProgressErrorBox { background: %1; border-radius: 8px; }")
                                 .arg(kProgressErrorTint.name()));
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(12, 12, 12, 12);
    // Aligned to the top so that the icon stays beside the first line when a long error wraps.
    errorRow->addWidget(progressIconLabel(statusIcon(PdfProcessingStatus::error), 20, errorBox_), 0,
                        Qt::AlignTop);
    errorLabel_ = new QLabel(errorBox_);
    errorLabel_->setObjectName(QStringLiteral("pdfProgressError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(kProgressDarkRed.name()));
    errorRow->addWidget(errorLabel_, 1);
    column->addWidget(errorBox_);

    // Buttons.
    buttonRow_ = new QWidget(card_);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    retryButton_ = new QPushButton(QStringLiteral("다시 시도"), buttonRow_);
    retryButton_->setFlat(true);
    mainButton_ = new QPushButton(buttonRow_);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then click
    // one of them.
    mainButton_->setAutoDefault(false);
    retryButton_->setAutoDefault(false);
    buttons->addWidget(retryButton_);
    buttons->addWidget(mainButton_);
    column->addWidget(buttonRow_);
    connect(retryButton_, &QPushButton::clicked, this, [this] {
        // Only back to the start: the note screen runs the pipeline again when a PDF is picked anew.
        norv::container().notifier(pdfViewModelProvider).resetState();
        // `done` is called directly because `reject` is overridden to do nothing; going through it
        // would leave the dialog open.
        done(QDialog::Rejected);
    });
    // The result is Accepted after an error too, so success is told by the callbacks and not by
    // the result code.
    connect(mainButton_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    scaleAnimation_ = new QVariantAnimation(this);
    scaleAnimation_->setDuration(kAnimationMs);
    scaleAnimation_->setStartValue(0.8);
    scaleAnimation_->setEndValue(1.0);
    // OutBack runs past its end value before settling: the scale goes from 0.8 to about 1.02 and
    // returns to 1.0.
    scaleAnimation_->setEasingCurve(QEasingCurve::OutBack);
    connect(scaleAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { scaleEffect_->setScale(value.toDouble()); });
    // Set by hand so that the first frame is already drawn at 0.8 and not at the effect's default
    // of 1.0, whether or not the animation has reported a value yet.
    scaleEffect_->setScale(0.8);
    scaleAnimation_->start();

    // This has to stay last: `showState` writes to the bar, the labels, the spinner and the
    // buttons through members that are null until the code above has run.
    norv::watch(this, pdfViewModelProvider, [this](const PdfProcessingState& state) { showState(state); });
}

PdfProcessingProgressDialog::~PdfProcessingProgressDialog() = default;

// Defined here because the header only forward-declares `ScaleEffect`.
double PdfProcessingProgressDialog::scale() const {
    return scaleEffect_->scale();
}

QString PdfProcessingProgressDialog::statusText(PdfProcessingStatus status) {
    switch (status) {
        case PdfProcessingStatus::idle:
            return QStringLiteral("준비 중...");
        case PdfProcessingStatus::uploading:
            return QStringLiteral("Supabase Storage에 업로드 중...");
        case PdfProcessingStatus::extracting:
            return QStringLiteral("PDF 텍스트 추출 중...");
        case PdfProcessingStatus::embedding:
            return QStringLiteral("AI 임베딩 생성 중...");
        case PdfProcessingStatus::storing:
            return QStringLiteral("Vector Store에 저장 중...");
        case PdfProcessingStatus::completed:
            return QStringLiteral("처리 완료!");
        case PdfProcessingStatus::error:
            return QStringLiteral("오류 발생");
    }
    return {};
}

// Rounding down keeps "100%" for work that is really done: 0.999 gives "99%". The value is not
// clamped here, unlike the one the bar takes.
QString PdfProcessingProgressDialog::percentText(double progress) {
    return QString::number(static_cast<int>(std::floor(progress * 100))) + QLatin1Char('%');
}

// The body is empty for the finished states as well, so after an outcome the two buttons, which
// call `done`, are the way out. QDialog sends both Escape and the window's close event through
// here.
void PdfProcessingProgressDialog::reject() {
    // Escape and the window's close action do nothing while the pipeline runs.
}

// Sets each changing widget from the given state alone, so states may come in any order, such as
// from `error` back to `idle`. The copy in `state_` is what `paintEvent` and `reportOutcome` look
// at later.
void PdfProcessingProgressDialog::showState(const PdfProcessingState& state) {
    state_ = state;
    const PdfProcessingStatus status = state.status;
    const bool finished = status == PdfProcessingStatus::completed || status == PdfProcessingStatus::error;
    const QString text = statusText(status);
    statusLabel_->setText(text);
    percentLabel_->setText(percentText(state.progress));
    bar_->setProgress(state.progress);
    // The bar uses one blue for all unfinished states, while the icon below takes its colour for
    // each step from `statusColor`.
    bar_->setColor(status == PdfProcessingStatus::error       ? theme::color::red
                   : status == PdfProcessingStatus::completed ? theme::color::green
                                                              : theme::color::blue);
    statusIcon_->setPixmap(statusIcon(status).pixmap(24, 24));
    boxStatusLabel_->setText(text);
    const QString message = state.message.value_or(QString());
    messageLabel_->setText(message);
    // An empty label would still take up a line in the box, so it is hidden.
    messageLabel_->setVisible(!message.isEmpty());
    spinner_->setVisible(!finished);
    // Both conditions are needed: a message left in a state that is not `error` stays hidden, and
    // an error without a message shows just the status text, with no empty red box.
    const bool showError = status == PdfProcessingStatus::error && state.errorMessage.has_value();
    errorLabel_->setText(state.errorMessage.value_or(QString()));
    errorBox_->setVisible(showError);
    // The buttons take over where the spinner stops: the row shows exactly when the spinner does
    // not.
    buttonRow_->setVisible(finished);
    retryButton_->setVisible(status == PdfProcessingStatus::error);
    const bool completed = status == PdfProcessingStatus::completed;
    mainButton_->setText(completed ? QStringLiteral("완료") : QStringLiteral("닫기"));
    mainButton_->setStyleSheet(buttonStyle(completed ? theme::color::green : theme::color::grey600));
    // Showing the error box or the buttons changes the height needed; the width stays fixed.
    adjustSize();
    // Reporting an outcome depends on a paint event, so one is requested even if no visible part
    // of the dialog changed.
    update();
}

// Painting serves as the sign that the outcome is on screen. A dialog that is not shown gets no
// paint event and therefore reports nothing until it is.
void PdfProcessingProgressDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The outcome is handed on once the frame that shows it has been drawn, not from inside the drawing.
    const bool due = (state_.status == PdfProcessingStatus::completed && !completeReported_) ||
                     (state_.status == PdfProcessingStatus::error && !errorReported_);
    // Several paints can come before the timer fires; `reportPending_` keeps them from queuing
    // more than one call. With `this` as its context, the timer is dropped if the dialog is
    // destroyed first.
    if (due && !reportPending_) {
        reportPending_ = true;
        QTimer::singleShot(0, this, [this] { reportOutcome(); });
    }
}

// The state is tested again because it may have changed since the timer was set. The two reported
// flags are never cleared, so an error, a reset and a second error in the same dialog call
// `onError_` once.
void PdfProcessingProgressDialog::reportOutcome() {
    reportPending_ = false;
    if (state_.status == PdfProcessingStatus::completed && !completeReported_) {
        // Set before the call: a callback that runs an event loop lets the dialog repaint, and
        // that paint would otherwise queue the same report again.
        completeReported_ = true;
        if (onComplete_) onComplete_();
    } else if (state_.status == PdfProcessingStatus::error && !errorReported_) {
        errorReported_ = true;
        if (onError_) onError_();
    }
}

}  // namespace app
