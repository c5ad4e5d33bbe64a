/*
 * Builds three views that can stand where an answer's sources go and shows one at a time: plain
 * pulsing discs, a progress row, or a button. rebuild() stores the owner's values, starts or stops
 * the timer when loading flips, and ends in refresh(), which picks the view and fills in its
 * texts. The timer carries no animation state: a tick merely asks for a repaint, and the painting
 * code calls value(), which works out the phase from the clock. Discs and shimmer share that one
 * phase and turn it into sizes and colours through the static functions.
 */
#include "app/common/widgets/source_button.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/common/theme.h"
#include "platform/async/clock.h"

namespace app {

namespace {

constexpr double kDiscSize = 20;
constexpr int kDetailsMaxWidth = 320;
constexpr int kOverlay = 40;  // the largest disc: 20 px at twice its size

QFont sourceFont(int pixelSize, QFont::Weight weight) {
    QFont font = theme::defaultFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Three blue discs growing and fading out, a third of a period apart, over an optional still disc.
class SourcePulsingCircles : public QWidget {
public:
    SourcePulsingCircles(int box, std::optional<QColor> under, std::function<double()> value, QWidget* parent)
        : QWidget(parent), box_(box), under_(under), value_(std::move(value)) {
        setFixedSize(box, box);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // Drawn before the loop, because the painter's opacity stays as last set: after the loop
        // this disc would take on the fading of the third one.
        if (under_) {
            painter.setBrush(*under_);
            painter.drawEllipse(centre, 9, 9);
        }
        // Read once per paint, so the three discs stay exactly a third of a period apart even if
        // the clock moves on meanwhile.
        const double v = value_();
        for (int i = 0; i < 3; ++i) {
            const SourceButton::Layer layer = SourceButton::circleLayer(i, v);
            painter.setOpacity(layer.opacity);
            painter.setBrush(theme::color::blue);
            const double radius = kDiscSize * layer.scale / 2;
            painter.drawEllipse(centre, radius, radius);
        }
    }

private:
    int box_;
    std::optional<QColor> under_;
    std::function<double()> value_;
};

// The action line, painted only through a light band that sweeps across it.
class SourceShimmerText : public QWidget {
public:
    SourceShimmerText(std::function<double()> value, QWidget* parent)
        : QWidget(parent), value_(std::move(value)) {
        setFont(sourceFont(14, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        // refresh() passes the line again on every rebuild; an unchanged one costs no new layout
        // or repaint.
        if (text == text_) return;
        text_ = text;
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The policy is Fixed, so this is the exact size given. Rounding up plus 1 px keeps a
        // fractional advance from cutting the last glyph; the height is 14 * 1.2 = 16.8, so 17.
        return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(14 * 1.2))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The gradient is the pen's brush, so it colours the glyphs and not the background. It
        // runs over the widget's width, which makes a stop at 0.5 the middle of the line; beyond
        // the outer stops the end colours carry on, so the rest of the text stays readable in the
        // darker grey.
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setStops(SourceButton::shimmerGradient(value_()));
        painter.setPen(QPen(QBrush(gradient), 1));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    }

private:
    std::function<double()> value_;
    QString text_;
};

// At most two lines, the second cut with an ellipsis.
class SourceDetailsLine : public QWidget {
public:
    explicit SourceDetailsLine(QWidget* parent) : QWidget(parent) {
        setFont(sourceFont(12, QFont::Normal));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setContent(const QString& text, const QColor& color) {
        text_ = text;
        color_ = color;
        updateGeometry();
        update();
    }
    // The width is settled first, since the number of lines depends on it. An advance of 500.2 px
    // gives min(320, 502) = 320 and, wrapped to two lines, a height of ceil(2 * 15.6) = 32; a text
    // that fits on one line gets 16. An empty text has no lines and so no height.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const int width = std::min(kDetailsMaxWidth, int(std::ceil(metrics.horizontalAdvance(text_))) + 1);
        return {width, int(std::ceil(lines(width).size() * lineHeight()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(color_);
        const QStringList shown = lines(width());
        for (int i = 0; i < shown.size(); ++i)
            painter.drawText(QRectF(0, i * lineHeight(), width(), lineHeight()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown[i]);
    }

private:
    static double lineHeight() { return 12 * 1.3; }
    // Used by both sizeHint() and paintEvent(), so that the height asked for matches the lines
    // drawn. Should the layout give less width than the hint, the text wraps anew to what there
    // is.
    QStringList lines(int width) const {
        QStringList result;
        if (text_.isEmpty() || width <= 0) return result;
        QTextLayout layout(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before textLength() is read: it decides where the line
            // breaks.
            line.setLineWidth(width);
            // One line is stored already, so this is the last one. It takes all the remaining
            // text, not just what the layout would put here, so that the ellipsis appears when a
            // third line would have been needed; a rest that fits comes back unchanged.
            if (result.size() == 1) {
                const QString rest = text_.mid(line.textStart());
                result.append(QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width));
                break;
            }
            result.append(text_.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        return result;
    }

    QString text_;
    QColor color_;
};

// The finished pill: a light-blue dot, "출처확인하기" and a forward arrow on a transparent ink area.
class SourcePill : public QAbstractButton {
public:
    explicit SourcePill(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("출처확인하기"));
        setFont(sourceFont(14, QFont::Normal));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Has Qt repaint the button as the pointer enters and leaves, which the underMouse() test
        // in paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Left padding, dot, gap, text, gap, arrow, right padding: 66 px plus the text.
        // paintEvent() steps `x` through the same numbers, so a change to one has to be made in
        // the other.
        return {int(std::ceil(12 + 12 + 8 + metrics.horizontalAdvance(text()) + 8 + 14 + 12)), 36};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        // At the hinted height of 36 this is min(30, 18) = 18, which rounds the ends fully; the
        // cap of 30 matters from a height of 60 on.
        const double radius = std::min(30.0, area.height() / 2);
        if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, isDown() ? 31 : 10));
            painter.drawRoundedRect(area, radius, radius);
        }
        // `x` is the left edge of the next part: 12 for the dot, 32 for the text, then 40 plus the
        // text's width for the arrow's square.
        double x = 12;
        const double middle = area.center().y();
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color::lightBlue);
        painter.drawEllipse(QPointF(x + 6, middle), 6, 6);
        x += 12 + 8;
        const QFontMetricsF metrics(font());
        painter.setFont(font());
        painter.setPen(theme::color::black);
        const double textWidth = metrics.horizontalAdvance(text());
        painter.drawText(QRectF(x, 0, textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        x += textWidth + 8;
        // A small forward chevron in a 14 px square.
        painter.setPen(QPen(theme::color::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QPointF chevron[] = {{x + 4.5, middle - 5}, {x + 9.5, middle}, {x + 4.5, middle + 5}};
        painter.drawPolyline(chevron, 3);
    }
};

}  // namespace

SourceButton::SourceButton(std::function<void()> onPressed, bool isLoading, bool isWebSearch,
                           std::optional<ProgressInfo> progressInfo, std::optional<QColor> textColor,
                           QWidget* parent)
    : QWidget(parent),
      onPressed_(std::move(onPressed)),
      isLoading_(isLoading),
      isWebSearch_(isWebSearch),
      progressInfo_(std::move(progressInfo)),
      textColor_(textColor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // One function for the discs of both views and the shimmer, which keeps them in phase.
    // `this->` is needed: inside its own initializer the plain name already means the lambda
    // variable.
    const auto value = [this] { return this->value(); };

    circles_ = new SourcePulsingCircles(36, std::nullopt, value, this);
    circles_->setObjectName(QStringLiteral("sourceCircles"));
    column->addWidget(circles_, 0, Qt::AlignLeft);

    // The progress view: 8 px outside, 16 x 12 px inside, a row of minimal width.
    progress_ = new QWidget(this);
    progress_->setObjectName(QStringLiteral("sourceProgress"));
    auto* outer = new QVBoxLayout(progress_);
    outer->setContentsMargins(16, 8 + 12, 16, 8 + 12);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->setSizeConstraint(QLayout::SetMinimumSize);
    // The discs grow past their 24 px box; they are drawn over it, unclipped, from a larger overlay.
    circleSlot_ = new QWidget(progress_);
    circleSlot_->setObjectName(QStringLiteral("sourceCircleSlot"));
    circleSlot_->setFixedSize(24, 24);
    circleSlot_->installEventFilter(this);
    row->addWidget(circleSlot_, 0, Qt::AlignVCenter);
    // In no layout, since a layout would reserve the full 40 px: the 24 px slot holds the place in
    // the row and eventFilter() moves this overlay over it. Both have progress_ as parent, so they
    // share coordinates.
    progressCircles_ = new SourcePulsingCircles(kOverlay, theme::color::lightBlue, value, progress_);
    // The overlay reaches 8 px past the slot on each side and would otherwise take the mouse
    // events meant for what lies there.
    progressCircles_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* shimmer = new SourceShimmerText(value, progress_);
    shimmer->setObjectName(QStringLiteral("sourceActionText"));
    shimmer_ = shimmer;
    texts->addWidget(shimmer_);
    details_ = new SourceDetailsLine(progress_);
    details_->setObjectName(QStringLiteral("sourceDetails"));
    texts->addWidget(details_);
    row->addLayout(texts);
    row->addStretch();
    outer->addLayout(row);
    column->addWidget(progress_, 0, Qt::AlignLeft);

    // The pill stands 8 px below whatever precedes it.
    pill_ = new QWidget(this);
    auto* pillBox = new QVBoxLayout(pill_);
    pillBox->setContentsMargins(0, 8, 0, 0);
    auto* pill = new SourcePill(pill_);
    pill->setObjectName(QStringLiteral("sourcePill"));
    pillBox->addWidget(pill);
    connect(pill, &QAbstractButton::clicked, this, [this] {
        // An empty std::function throws when called; an owner may pass none.
        if (onPressed_) onPressed_();
    });
    column->addWidget(pill_, 0, Qt::AlignLeft);
    column->addStretch();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // Last, because startController() ends in tick(), which uses circles_, progressCircles_ and
    // shimmer_, and refresh() needs all the views.
    if (isLoading_) startController();
    refresh();
}

SourceButton::~SourceButton() = default;

bool SourceButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == circleSlot_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // QRect::center() rounds down for an even size, hence the -1. A slot at x = 16 covers 16
        // to 39 and reports 27; the overlay then starts at 27 - 19 = 8 and its middle, 28, is the
        // slot's true middle.
        const QPoint centre = circleSlot_->geometry().center();
        progressCircles_->setGeometry(
            QRect(centre - QPoint(kOverlay / 2 - 1, kOverlay / 2 - 1), QSize(kOverlay, kOverlay)));
        // The texts were created after the overlay and would be stacked above it.
        progressCircles_->raise();
    }
    return QWidget::eventFilter(watched, event);
}

void SourceButton::rebuild(bool isLoading, bool isWebSearch, std::optional<ProgressInfo> progressInfo,
                           std::optional<QColor> textColor) {
    // Compared before the field is overwritten. A rebuild that brings just new progress leaves the
    // timer and its start time alone, so the discs do not jump.
    const bool changed = isLoading != isLoading_;
    isLoading_ = isLoading;
    isWebSearch_ = isWebSearch;
    progressInfo_ = std::move(progressInfo);
    textColor_ = textColor;
    if (changed) {
        if (isLoading_)
            startController();
        else
            stopController();
    }
    refresh();
}

SourceButton::Shown SourceButton::shown() const {
    // isWebSearch_ counts during loading alone: a finished web answer gets the pill like any
    // other.
    if (!isLoading_) return Shown::Pill;
    return isWebSearch_ ? Shown::Progress : Shown::Circles;
}

// The phase comes from the time passed, not from counting ticks, so late ticks make the motion
// coarser but not slower. With 3750 ms passed, 3750 % 1500 = 750 gives 0.5. A clock set back
// before the start counts as 0 rather than giving a negative phase.
double SourceButton::value() const {
    if (!controller_.isActive()) return 0;
    const qint64 elapsed = std::max<qint64>(0, started_.msecsTo(norv::clock().now()));
    return double(elapsed % kPeriodMs) / kPeriodMs;
}

QString SourceButton::detailsText() const {
    if (shown() != Shown::Progress || !progressInfo_) return {};
    return progressInfo_->detailsDisplay();
}

QColor SourceButton::detailsColor() const {
    if (!textColor_) return theme::color::blue;
    QColor color = *textColor_;
    // Scales the alpha the caller's colour already has: opaque becomes 0.8, and 0.5 becomes 0.4.
    // The default blue is used as it is.
    color.setAlphaF(color.alphaF() * 0.8f);
    return color;
}

SourceButton::Layer SourceButton::circleLayer(int index, double v) {
    const double t = std::fmod(v + index / 3.0, 1.0);
    return {0.8 + 1.2 * t, std::clamp(1.0 - t, 0.0, 1.0)};
}

// The band is centred on `v` and 0.3 wide, lightest in the middle. It does not wrap round: at v =
// 0 its left half, and near 1 its right half, is clamped onto the edge.
std::array<std::pair<double, QColor>, 5> SourceButton::shimmerStops(double v) {
    using namespace theme::color;
    const auto at = [](double p) { return std::clamp(p, 0.0, 1.0); };
    return {{{at(v - 0.15), grey700},
             {at(v - 0.08), grey600},
             {at(v), grey400},
             {at(v + 0.08), grey600},
             {at(v + 0.15), grey700}}};
}

// At v = 0 the stops lie at 0, 0, 0, 0.08 and 0.15: the first three become one in grey400, the
// band's middle. At v = 0.95 the last two both lie at 1 and the first of them, grey600, is kept.
// The 1.0 + in the comparison is there because qFuzzyCompare() does not work near zero.
QGradientStops SourceButton::shimmerGradient(double v) {
    QGradientStops stops;
    for (const auto& [position, color] : shimmerStops(v)) {
        // Stops clamped onto one spot: at the start the last of them shows, at the end the first.
        if (!stops.isEmpty() && qFuzzyCompare(1.0 + stops.back().first, 1.0 + position)) {
            if (position <= 0) stops.back().second = color;
            continue;
        }
        stops.append({position, color});
    }
    return stops;
}

QString SourceButton::actionText(const std::optional<ProgressInfo>& progressInfo) {
    if (!progressInfo) return QStringLiteral("AI가 응답을 준비하고 있습니다");
    if (progressInfo->action == QLatin1String("web_search"))
        return QStringLiteral("🔍 웹에서 정보를 검색하고 있습니다");
    if (progressInfo->action == QLatin1String("extract_content"))
        return QStringLiteral("📄 상세한 내용을 확인하고 있습니다");
    // Any other action, an empty one included, gets this general line.
    return QStringLiteral("🔄 처리 중입니다");
}

void SourceButton::startController() {
    // Set before the timer becomes active, since from then on value() measures from it.
    started_ = norv::clock().now();
    controller_ = norv::Timer::periodic(std::chrono::milliseconds(kTickMs), [this] { tick(); });
    tick();
}

void SourceButton::stopController() {
    // Cancelled before the repaint is asked for, so that what is drawn next sees an inactive timer
    // and phase 0.
    controller_.cancel();
    tick();
}

// update() does nothing on a hidden widget, so there is no need to ask which view is showing.
void SourceButton::tick() {
    // Only the animated parts repaint.
    circles_->update();
    progressCircles_->update();
    shimmer_->update();
}

void SourceButton::refresh() {
    const Shown now = shown();
    circles_->setVisible(now == Shown::Circles);
    progress_->setVisible(now == Shown::Progress);
    pill_->setVisible(now == Shown::Pill);
    // The members are plain QWidget pointers because these classes are local to this file; the
    // casts hold as long as the constructor creates exactly these types.
    static_cast<SourceShimmerText*>(shimmer_)->setText(actionText());
    const QString details = detailsText();
    static_cast<SourceDetailsLine*>(details_)->setContent(details, detailsColor());
    // Hidden when empty, so that the row drops the 4 px spacing too and the action line stands
    // centred beside the discs.
    details_->setVisible(!details.isEmpty());
    updateGeometry();
}

}  // namespace app
