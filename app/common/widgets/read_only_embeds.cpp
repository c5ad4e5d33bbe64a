#include "app/common/widgets/read_only_embeds.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/common/icons.h"
#include "app/common/remote_picture.h"
#include "app/common/services/inserted_images.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/link_embed_view.h"
#include "app/common/widgets/plain_label.h"

namespace app {

namespace {

const QColor kEmbedFailureBox{0xEE, 0xEE, 0xEE};
const QColor kEmbedDarkBox{0x42, 0x42, 0x42};

// A link drawn as underlined text in `color`; taps only when `onTap` is set.
QWidget* readOnlyUnderlinedLink(const QString& text, const QColor& color, std::function<void()> onTap,
                                QWidget* parent) {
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
    QColor tint = color;
    tint.setAlpha(38);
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
    painter.setPen(QPen(color, std::max(1.5, area.width() / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF frame =
        area.adjusted(area.width() * 0.1, area.height() * 0.15, -area.width() * 0.1, -area.height() * 0.15);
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

// --- picture budget ---

void ReadOnlyPictureBudget::holding(ReadOnlyImageView* view) {
    painted(view);
    // The oldest out of view let theirs go until the budget holds; those in view keep theirs.
    for (size_t i = 0; i < held_.size() && int(held_.size()) > kMost;) {
        ReadOnlyImageView* other = held_[i];
        if (other && other != view && other->visibleRegion().isEmpty()) {
            held_.erase(held_.begin() + std::ptrdiff_t(i));
            other->releasePicture();
        } else {
            ++i;
        }
    }
}

void ReadOnlyPictureBudget::painted(ReadOnlyImageView* view) {
    std::erase_if(held_, [view](const QPointer<ReadOnlyImageView>& held) { return !held || held == view; });
    if (!view->picture().isNull()) held_.push_back(view);
}

void ReadOnlyPictureBudget::released(ReadOnlyImageView* view) {
    std::erase_if(held_, [view](const QPointer<ReadOnlyImageView>& held) { return !held || held == view; });
}

int ReadOnlyPictureBudget::held() const {
    return int(std::count_if(held_.begin(), held_.end(), [](const QPointer<ReadOnlyImageView>& held) {
        return held && !held->picture().isNull();
    }));
}

// --- image ---

ReadOnlyImageView::ReadOnlyImageView(const QString& source, QSizeF box, ReadOnlyEmbedVariant variant,
                                     QWidget* parent, ReadOnlyImageSources sources,
                                     std::shared_ptr<ReadOnlyPictureBudget> budget)
    : QWidget(parent), box_(box), budget_(std::move(budget)), variant_(variant) {
    setObjectName(QStringLiteral("readOnlyImage"));
    setFixedSize(sizeHint());
    const bool remote = source.startsWith(QLatin1String("http"));
    // A local path in a note may come from another user: only a file this client inserted is read.
    if (!remote && (sources == ReadOnlyImageSources::AddressesOnly || !isInsertedImage(source))) {
        state_ = State::Failed;
        return;
    }
    source_ = remote ? source : QUrl::fromLocalFile(source).toString();
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote && remote) {
        spinner_ = new CustomLoadingIndicator(24, theme::color::blue, this);
        spinner_->setGeometry(rect());
    }
    remote_ = new RemotePicture(this, [this](std::optional<QPixmap> picture) {
        fetching_ = false;
        if (picture && !picture->isNull()) {
            picture_ = *picture;
            setState(State::Shown);
            if (budget_) budget_->holding(this);
        } else {
            setState(State::Failed);
        }
    });
}

ReadOnlyImageView::~ReadOnlyImageView() {
    if (budget_) budget_->released(this);
}

void ReadOnlyImageView::startLoading() {
    if (fetching_ || !remote_ || state_ != State::Loading || !picture_.isNull()) return;
    fetching_ = true;
    // The picture is decoded at the size it is drawn (its box on this screen), so that neither its arrival
    // nor each paint scales it on the GUI thread and a huge picture is never held whole.
    const double ratio = std::max(1.0, devicePixelRatioF());
    remote_->setFitInto((box_ * ratio).toSize().expandedTo(QSize(1, 1)));
    remote_->load(source_);
}

void ReadOnlyImageView::releasePicture() {
    if (picture_.isNull()) return;
    picture_ = QPixmap();
    if (remote_) remote_->clear();
    fetching_ = false;
    state_ = State::Loading;
    update();
}

QSize ReadOnlyImageView::sizeHint() const {
    return QSize(std::max(1, int(std::ceil(box_.width()))), std::max(1, int(std::ceil(box_.height()))));
}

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
    startLoading();
    if (budget_ && !picture_.isNull()) budget_->painted(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(QPointF(0, 0), box_);
    const bool dark = variant_ == ReadOnlyEmbedVariant::SpaceNote;
    switch (state_) {
        case State::Shown: {
            const QSizeF fitted = QSizeF(picture_.size()).scaled(box_, Qt::KeepAspectRatio);
            QRectF target(QPointF(0, 0), fitted);
            target.moveCenter(area.center());
            painter.drawPixmap(target, picture_, QRectF(picture_.rect()));
            break;
        }
        case State::Loading:
            if (dark && spinner_) painter.fillRect(area, kEmbedDarkBox);
            break;
        case State::Failed:
            if (dark) {
                painter.fillRect(area, kEmbedDarkBox);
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
                const double side = std::min(32.0, std::max(8.0, area.height() - line - 8));
                QRectF icon(0, 0, side, side);
                icon.moveCenter(QPointF(area.center().x(), area.center().y() - line / 2 - 2));
                drawBrokenImage(painter, icon, theme::color::grey500);
                painter.setPen(theme::color::grey600);
                painter.drawText(QRectF(area.left(), icon.bottom() + 4, area.width(), line), Qt::AlignCenter,
                                 QStringLiteral("이미지를 로드할 수 없습니다"));
            }
            break;
    }
}

ReadOnlyImageEmbedBuilder::ReadOnlyImageEmbedBuilder(ReadOnlyEmbedVariant variant,
                                                     ReadOnlyImageSources sources)
    : variant_(variant), sources_(sources) {}

QString ReadOnlyImageEmbedBuilder::key() const {
    return QStringLiteral("image");
}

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
    return new ReadOnlyImageView(source, boundedBox(width, height, parent), variant_, parent, sources_,
                                 budget_);
}

QSizeF ReadOnlyImageEmbedBuilder::boundedBox(double width, double height, const QWidget* parent) {
    const QSizeF asked(std::clamp(width, 1.0, 10000.0), std::clamp(height, 1.0, 10000.0));
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) return asked;
    const QSizeF most = QSizeF(screen->availableSize()).expandedTo(QSizeF(1, 1));
    if (asked.width() <= most.width() && asked.height() <= most.height()) return asked;
    const QSizeF fitted = asked.scaled(most, Qt::KeepAspectRatio);
    return fitted.expandedTo(QSizeF(1, 1));
}

// --- links ---

ReadOnlyNoteLinkEmbedBuilder::ReadOnlyNoteLinkEmbedBuilder(NoteLinkTap onTap, ReadOnlyEmbedVariant variant)
    : onTap_(std::move(onTap)), variant_(variant) {}

QString ReadOnlyNoteLinkEmbedBuilder::key() const {
    return QStringLiteral("noteLink");
}

QWidget* ReadOnlyNoteLinkEmbedBuilder::build(const norv::richtext::EmbedContext& context, QWidget* parent) {
    const QString data = embedDataText(context.embed.data);
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote)
        return readOnlyLinkChip(data, theme::color::blue, false, QStringLiteral("noteLinkChip"), parent);
    const NoteLinkData link = readNoteLinkData(data);
    auto view = std::make_shared<QPointer<QWidget>>();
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
    return readOnlyUnderlinedLink(data, look_.color, {}, parent);
}

QString ReadOnlyDataLinkEmbedBuilder::toPlainText(const norv::richtext::Embed& embed) const {
    if (variant_ == ReadOnlyEmbedVariant::SpaceNote) return EmbedBuilder::toPlainText(embed);
    return '[' + look_.plainLabel + QStringLiteral(": ") + embedDataText(embed.data) + ']';
}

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

std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> readOnlyEmbedBuilders(ReadOnlyEmbedVariant variant,
                                                                                 NoteLinkTap onNoteLinkTap) {
    return {std::make_shared<ReadOnlyNoteLinkEmbedBuilder>(std::move(onNoteLinkTap), variant),
            std::make_shared<ReadOnlyCanvasLinkEmbedBuilder>(variant),
            std::make_shared<ReadOnlyPdfLinkEmbedBuilder>(variant),
            std::make_shared<ReadOnlyImageEmbedBuilder>(variant), std::make_shared<ReadOnlyHrEmbedBuilder>()};
}

}  // namespace app
