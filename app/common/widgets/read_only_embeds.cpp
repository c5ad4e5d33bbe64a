/*
 * Builds the widgets that stand for images, links and rules in read-only notes, in two looks
 * chosen by the variant. Each builder reads the embed's data and returns a new widget under the
 * given parent; links become underlined text, or tinted chips in a space note. Images hold state:
 * ReadOnlyImageView leaves fetching to its ViewPicture, which is told of every paint, and follows
 * its signals between loading, shown and failed. The image views of one builder share a picture
 * budget. readOnlyEmbedBuilders puts together the set for one variant.
 */
#include "app/common/widgets/read_only_embeds.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/common/icons.h"
#include "app/common/services/inserted_images.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/link_embed_view.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/view_picture.h"

namespace app {

namespace {

const QColor kEmbedFailureBox{0xEE, 0xEE, 0xEE};
// Used only by space notes, behind the spinner and behind the icon of a failed picture.
const QColor kEmbedDarkBox{0x42, 0x42, 0x42};

// A link drawn as underlined text in `color`; taps only when `onTap` is set.
QWidget* readOnlyUnderlinedLink(const QString& text, const QColor& color, std::function<void()> onTap,
                                QWidget* parent) {
    // Asked before the function is moved away, since a moved-from function no longer tells whether
    // it was set.
    const bool taps = bool(onTap);
    auto* view = new LinkEmbedView(text, color, std::move(onTap), parent);
    // The viewers' style sheets would override the palette's colour.
    view->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    if (!taps) view->setCursor(Qt::ArrowCursor);
    return view;
}

// The space-note viewer's link: the raw data in `color` inside a small box tinted and bordered with it.
QWidget* readOnlyLinkChip(const QString& text, const QColor& color, bool pdfIcon, const QString& name,
                          QWidget* parent) {
    auto* chip = new QFrame(parent);
    chip->setObjectName(name);
    // An alpha of 38 out of 255 tints the box at about 15 percent. The style sheet needs the
    // HexArgb form for it, because the plain colour name leaves the alpha out.
    QColor tint = color;
    tint.setAlpha(38);
    // The selector names the chip by its object name, so the border and tint don't spread to the
    // labels inside it.
    chip->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 4px; }")
            .arg(name, tint.name(QColor::HexArgb), color.name()));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    if (pdfIcon) {
        auto* icon = plainLabel(chip);
        icon->setPixmap(icons::pdf(color).pixmap(16, 16));
        row->addWidget(icon);
    }
    auto* label = plainLabel(text, chip);
    label->setObjectName(QStringLiteral("chipText"));
    theme::setTextStyle(label, 13, false, color);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name()));
    row->addWidget(label);
    return chip;
}

// A picture frame with a crack through it.
void drawBrokenImage(QPainter& painter, const QRectF& area, const QColor& color) {
    painter.save();
    // The line grows with the icon but stays at least 1.5 wide: 48 across gives about 3.4, while 8
    // across gives 1.5.
    painter.setPen(QPen(color, std::max(1.5, area.width() / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF frame =
        area.adjusted(area.width() * 0.1, area.height() * 0.15, -area.width() * 0.1, -area.height() * 0.15);
    // Each half is a closed outline whose inner edge bends at mid-height. The two edges run side
    // by side, 0.15 of the frame's width apart at the top and 0.12 at the middle and bottom, and
    // that gap is the crack.
    QPainterPath left;
    left.moveTo(frame.center().x() - frame.width() * 0.05, frame.top());
    left.lineTo(frame.topLeft());
    left.lineTo(frame.bottomLeft());
    left.lineTo(frame.center().x() - frame.width() * 0.1, frame.bottom());
    left.lineTo(frame.center().x() + frame.width() * 0.05, frame.center().y());
    left.lineTo(frame.center().x() - frame.width() * 0.05, frame.top());
    QPainterPath right;
    right.moveTo(frame.center().x() + frame.width() * 0.1, frame.top());
    right.lineTo(frame.topRight());
    right.lineTo(frame.bottomRight());
    right.lineTo(frame.center().x() + frame.width() * 0.02, frame.bottom());
    right.lineTo(frame.center().x() + frame.width() * 0.17, frame.center().y());
    right.lineTo(frame.center().x() + frame.width() * 0.1, frame.top());
    painter.drawPath(left);
    painter.drawPath(right);
    painter.restore();
}

// A one-pixel line across the full width, with kMargin of empty space above and below it; the
// height of 2 * kMargin + 1 is the sum of these.
class ReadOnlyRuleView : public QWidget {
public:
    explicit ReadOnlyRuleView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("readOnlyRule"));
    }
    QSize sizeHint() const override { return QSize(100, 2 * ReadOnlyHrEmbedBuilder::kMargin + 1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, ReadOnlyHrEmbedBuilder::kMargin, width(), 1), theme::color::grey500);
    }
};

}  // namespace

// --- image ---

ReadOnlyImageView::ReadOnlyImageView(const QString& source, QSizeF asked, ReadOnlyEmbedVariant variant,
                                     QWidget* parent, ReadOnlyImageSources sources,
                                     std::shared_ptr<PictureBudget> budget)
    : QWidget(parent), variant_(variant) {
    setObjectName(QStringLiteral("readOnlyImage"));
    const bool remote = source.startsWith(QLatin1String("http"));
    // A local path in a note may come from another user: only a file this client inserted is read.
    const bool shown =
        remote || (sources == ReadOnlyImageSources::AddressesAndInsertedFiles && isInsertedImage(source));
    // A refused source is never handed on; ViewPicture gets an empty address in its place. The
    // picture has to exist before sizeHint() is called below, which reads its box.
    picture_ =
        new ViewPicture(this, shown ? (remote ? source : QUrl::fromLocalFile(source).toString()) : QString(),
                        asked, std::move(budget));
    setFixedSize(sizeHint());
    // The box can change after construction, so the fixed size and the spinner have to follow it.
    connect(picture_, &ViewPicture::boxChanged, this, [this] {
        setFixedSize(sizeHint());
        if (spinner_) spinner_->setGeometry(rect());
        // The editor lays the embed's object out again when its widget asks for it.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        update();
    });
    connect(picture_, &ViewPicture::changed, this, [this] { pictureChanged(); });
    if (!shown) {
        // Set directly and not through setState: nobody can be connected to stateChanged during
        // construction, and there is no spinner to remove yet.
        state_ = State::Failed;
        return;
    }
    // Only remote pictures in space notes get a spinner; the others leave their area blank while
    // loading.
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote && remote) {
        spinner_ = new CustomLoadingIndicator(24, theme::color::blue, this);
        spinner_->setGeometry(rect());
    }
}

ReadOnlyImageView::~ReadOnlyImageView() = default;

QSizeF ReadOnlyImageView::box() const {
    return picture_->box();
}

const QPixmap& ReadOnlyImageView::picture() const {
    return picture_->picture();
}

// Derives the state from what ViewPicture holds now. Going back to loading emits no stateChanged
// and brings no spinner back, unlike the two outcomes that go through setState.
void ReadOnlyImageView::pictureChanged() {
    if (!picture_->picture().isNull())
        setState(State::Shown);
    else if (picture_->failed())
        setState(State::Failed);
    else {
        // Let go: fetched again when painted next.
        state_ = State::Loading;
        update();
    }
}

void ReadOnlyImageView::releasePicture() {
    picture_->release();
}

// Rounds up so that a fractional box is not cut off: 300.2 becomes 301. At least 1 x 1 is kept
// because Qt doesn't paint an empty widget, and painting is what gets the picture fetched.
QSize ReadOnlyImageView::sizeHint() const {
    const QSizeF box = picture_->box();
    return QSize(std::max(1, int(std::ceil(box.width()))), std::max(1, int(std::ceil(box.height()))));
}

// Takes the outcome of a fetch, shown or failed, so the spinner has done its work. The signal goes
// out last, when listeners already find the new state.
void ReadOnlyImageView::setState(State state) {
    state_ = state;
    if (spinner_) {
        spinner_->deleteLater();
        spinner_ = nullptr;
    }
    update();
    emit stateChanged();
}

void ReadOnlyImageView::paintEvent(QPaintEvent*) {
    // Painted means in view: the picture is fetched now, and the one kept longest if the budget runs out.
    picture_->painted();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = picture_->box();
    const QRectF area(QPointF(0, 0), box);
    const bool dark = variant_ == ReadOnlyEmbedVariant::SpaceNote;
    switch (state_) {
        case State::Shown: {
            const QPixmap& picture = picture_->picture();
            // Fits the whole picture into the box without distorting it: 400 x 200 in a box of 300
            // x 300 becomes 300 x 150, centred with 75 free above and below.
            const QSizeF fitted = QSizeF(picture.size()).scaled(box, Qt::KeepAspectRatio);
            QRectF target(QPointF(0, 0), fitted);
            target.moveCenter(area.center());
            painter.drawPixmap(target, picture, QRectF(picture.rect()));
            break;
        }
        case State::Loading:
            // The box goes with the spinner. A picture that was released and is being fetched
            // again has none, so nothing is painted until it is back.
            if (dark && spinner_) painter.fillRect(area, kEmbedDarkBox);
            break;
        case State::Failed:
            if (dark) {
                painter.fillRect(area, kEmbedDarkBox);
                // The icon takes up to 80 percent of the shorter side: a box of 100 x 40 gets one
                // of 32, and large boxes stop at 48.
                const double side = std::min(48.0, std::min(area.width(), area.height()) * 0.8);
                QRectF icon(0, 0, side, side);
                icon.moveCenter(area.center());
                drawBrokenImage(painter, icon, theme::color::grey500);
            } else {
                painter.fillRect(area, kEmbedFailureBox);
                QFont font = painter.font();
                font.setPixelSize(12);
                painter.setFont(font);
                const double line = QFontMetricsF(font).height();
                // Leaves room for the line of text and 8 pixels of spacing. With a line of 15, a
                // height of 60 leaves 37, capped at 32; a height of 30 leaves 7, raised to 8.
                const double side = std::min(32.0, std::max(8.0, area.height() - line - 8));
                QRectF icon(0, 0, side, side);
                // Moved up by half of the text line plus half of the 4-pixel gap, so that icon and
                // text together are centred in the box.
                icon.moveCenter(QPointF(area.center().x(), area.center().y() - line / 2 - 2));
                drawBrokenImage(painter, icon, theme::color::grey500);
                painter.setPen(theme::color::grey600);
                painter.drawText(QRectF(area.left(), icon.bottom() + 4, area.width(), line), Qt::AlignCenter,
                                 QStringLiteral("이미지를 로드할 수 없습니다"));
            }
            break;
    }
}

// The budget is created once here and handed to every view this builder makes, so they all draw on
// the same one.
ReadOnlyImageEmbedBuilder::ReadOnlyImageEmbedBuilder(ReadOnlyEmbedVariant variant,
                                                     ReadOnlyImageSources sources)
    : variant_(variant), sources_(sources), budget_(std::make_shared<PictureBudget>()) {}

QString ReadOnlyImageEmbedBuilder::key() const {
    return QStringLiteral("image");
}

// Only a finite JSON number is taken; a string such as "300" gives the fallback. Zero and negative
// numbers pass through unchanged.
double ReadOnlyImageEmbedBuilder::_getDoubleAttribute(const norv::richtext::Attributes& attributes,
                                                      const QString& name, double fallback) {
    const QJsonValue value = attributes.value(name);
    if (!value.isDouble()) return fallback;
    const double number = value.toDouble();
    return std::isfinite(number) ? number : fallback;
}

QWidget* ReadOnlyImageEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const QString source = embedDataText(context.embed.data);
    const double width = _getDoubleAttribute(context.attributes, QStringLiteral("width"), kDefaultWidth);
    const double height = _getDoubleAttribute(context.attributes, QStringLiteral("height"), kDefaultHeight);
    return new ReadOnlyImageView(source, QSizeF(width, height), variant_, parent, sources_, budget_);
}

// --- links ---

ReadOnlyNoteLinkEmbedBuilder::ReadOnlyNoteLinkEmbedBuilder(NoteLinkTap onTap, ReadOnlyEmbedVariant variant)
    : onTap_(std::move(onTap)), variant_(variant) {}

QString ReadOnlyNoteLinkEmbedBuilder::key() const {
    return QStringLiteral("noteLink");
}

QWidget* ReadOnlyNoteLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const QString data = embedDataText(context.embed.data);
    // Space notes show the raw data and ignore the tap handler, so the data is not parsed for
    // them.
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote)
        return readOnlyLinkChip(data, theme::color::blue, false, QStringLiteral("noteLinkChip"), parent);
    const NoteLinkData link = readNoteLinkData(data);
    // The tap needs the widget, which exists only once the link is built, so both share a holder
    // that is filled afterwards. It holds a guarded pointer: it doesn't own the widget, and a tap
    // after the widget is gone does nothing.
    auto view = std::make_shared<QPointer<QWidget>>();
    // Without a handler, the tap is set to a function that does nothing instead of being left
    // empty, so the link keeps its tappable cursor.
    std::function<void()> tap;
    if (onTap_)
        tap = [onTap = onTap_, view, link] {
            if (*view) onTap(*view, link.id, link.title);
        };
    else
        tap = [] {};
    QWidget* shown = readOnlyUnderlinedLink(link.title, theme::color::blue, std::move(tap), parent);
    *view = shown;
    return shown;
}

// Space notes use the base class's text; elsewhere the title is written in brackets after a fixed
// label.
QString ReadOnlyNoteLinkEmbedBuilder::toPlainText(const norv::richtext::Embed& embed) const {
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote) return EmbedBuilder::toPlainText(embed);
    return QStringLiteral("[노트 링크: ") + noteLinkPlainTitle(embedDataText(embed.data)) + ']';
}

ReadOnlyDataLinkEmbedBuilder::ReadOnlyDataLinkEmbedBuilder(Look look, ReadOnlyEmbedVariant variant)
    : look_(std::move(look)), variant_(variant) {}

QString ReadOnlyDataLinkEmbedBuilder::key() const {
    return look_.key;
}

QWidget* ReadOnlyDataLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const QString data = embedDataText(context.embed.data);
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote)
        return readOnlyLinkChip(data, look_.color, look_.pdfIcon, look_.chipName, parent);
    // The empty function makes the link inert, with an arrow cursor.
    return readOnlyUnderlinedLink(data, look_.color, {}, parent);
}

QString ReadOnlyDataLinkEmbedBuilder::toPlainText(const norv::richtext::Embed& embed) const {
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote) return EmbedBuilder::toPlainText(embed);
    return '[' + look_.plainLabel + QStringLiteral(": ") + embedDataText(embed.data) + ']';
}

// Differs from the base class only in its look, listed in the order key, colour, plain-text label,
// chip name and whether the PDF icon is shown.
ReadOnlyCanvasLinkEmbedBuilder::ReadOnlyCanvasLinkEmbedBuilder(ReadOnlyEmbedVariant variant)
    : ReadOnlyDataLinkEmbedBuilder({QStringLiteral("canvasLink"), theme::color::purple,
                                    QStringLiteral("캔버스 링크"), QStringLiteral("canvasLinkChip"), false},
                                   variant) {}

ReadOnlyPdfLinkEmbedBuilder::ReadOnlyPdfLinkEmbedBuilder(ReadOnlyEmbedVariant variant)
    : ReadOnlyDataLinkEmbedBuilder({QStringLiteral("pdfLink"), theme::color::red, QStringLiteral("PDF 링크"),
                                    QStringLiteral("pdfLinkChip"), true},
                                   variant) {}

// --- rule ---

QString ReadOnlyHrEmbedBuilder::key() const {
    return QStringLiteral("hr");
}

QWidget* ReadOnlyHrEmbedBuilder::build(const norv::richtext::EmbedContext&, QWidget* parent) {
    return new ReadOnlyRuleView(parent);
}

// Each call makes its own image builder and with it a new picture budget, so notes built from
// separate calls don't share one. The image sources are left at their default.
std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> readOnlyEmbedBuilders(ReadOnlyEmbedVariant variant,
                                                                                 NoteLinkTap onNoteLinkTap) {
    return {std::make_shared<ReadOnlyNoteLinkEmbedBuilder>(std::move(onNoteLinkTap), variant),
            std::make_shared<ReadOnlyCanvasLinkEmbedBuilder>(variant),
            std::make_shared<ReadOnlyPdfLinkEmbedBuilder>(variant),
            std::make_shared<ReadOnlyImageEmbedBuilder>(variant), std::make_shared<ReadOnlyHrEmbedBuilder>()};
}

}  // namespace app
