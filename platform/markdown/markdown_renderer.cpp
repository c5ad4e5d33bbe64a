#include "platform/markdown/markdown_renderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/async/clock.h"
#include "platform/markdown/markdown_blocks.h"

namespace norv::markdown {

namespace {

const QString kImageNamePrefix = QStringLiteral("norv-image:");

QString imageName(const QString& url) {
    return kImageNamePrefix + QString::fromLatin1(QUrl::toPercentEncoding(url));
}

QSizeF fitted(QSizeF size, qreal width, qreal maxHeight) {
    if (size.isEmpty()) return {width, maxHeight};
    const qreal scale = std::min(width / size.width(), maxHeight / size.height());
    return size * scale;
}

void paintBox(QPainter& painter, const QRectF& box) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf0, 0xf0, 0xf0));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Whether the text's last line is a bare code fence: the one that closes the code block it ends with.
bool endsWithFence(QByteArrayView source) {
    qsizetype end = source.size();
    while (end > 0 && (source[end - 1] == '\n' || source[end - 1] == '\r' || source[end - 1] == ' ' ||
                       source[end - 1] == '\t'))
        --end;
    qsizetype start = end;
    while (start > 0 && source[start - 1] != '\n') --start;
    qsizetype at = start;
    int spaces = 0;
    while (at < end && source[at] == ' ' && spaces < 4) ++at, ++spaces;
    if (spaces > 3 || at >= end || (source[at] != '`' && source[at] != '~')) return false;
    const char fence = source[at];
    qsizetype run = 0;
    while (at < end && source[at] == fence) ++at, ++run;
    return run >= 3 && at == end;
}

}  // namespace

MarkdownRenderer::MarkdownRenderer(QTextDocument* document, QObject* parent)
    : QObject(parent),
      document_(document),
      writer_(document, style_, linkBuilder_, [this](const QString& url) { return imageSlot(url); }) {
    document_->setUndoRedoEnabled(false);
    addCopyIcon();
}

MarkdownRenderer::~MarkdownRenderer() = default;

void MarkdownRenderer::setStyle(const MarkdownStyle& style) {
    style_ = style;
    renderAll();
}

void MarkdownRenderer::setLinkBuilder(LinkBuilder builder) {
    linkBuilder_ = std::move(builder);
    renderAll();
}

void MarkdownRenderer::setMarkdown(const QString& markdown) {
    frame_.cancel();
    backlog_ = false;
    text_ = markdown;
    pendingSurrogate_ = QChar();
    utf8_ = markdown.toUtf8();
    renderAll();
}

void MarkdownRenderer::append(const QString& piece) {
    if (!addText(piece)) return;
    frame_.cancel();
    renderUpTo(utf8_.size(), true);
}

void MarkdownRenderer::stream(const QString& piece) {
    if (addText(piece) && !frame_.isActive()) renderFrame(1);
}

void MarkdownRenderer::flush() {
    frame_.cancel();
    backlog_ = false;
    if (hasPendingPieces()) renderTail();
}

qsizetype MarkdownRenderer::cutBack(qsizetype length) {
    if (length >= text_.size()) return text_.size();
    if (length < 0 || boundaries_.sawDefinition()) return -1;
    qsizetype bytes = QStringView(text_).left(length).toUtf8().size();
    if (bytes < tailStart_) {
        for (qsizetype at = bytes; at < tailStart_; ++at) {
            const char c = utf8_[at];
            if (c != '\n' && c != '\r' && c != ' ' && c != '\t') return -1;
        }
        // White space is one UTF-16 unit a byte.
        length += tailStart_ - bytes;
        bytes = tailStart_;
    }
    text_.truncate(length);
    pendingSurrogate_ = QChar();
    utf8_.truncate(bytes);
    // Only text that had not shown yet was cut: the frames go on as they were.
    if (bytes >= shown_) return length;
    dropPlain();
    shown_ = read_;
    if (bytes < read_) {
        // The open tail is read again up to the cut. The boundaries past it are gone: they are found again
        // from the start, a scan of lines only.
        frame_.cancel();
        boundaries_.reset();
        renderUpTo(bytes);
    } else if (hasPendingPieces() && !frame_.isActive()) {
        renderFrame(1);
    }
    return length;
}

std::chrono::milliseconds MarkdownRenderer::frameInterval() const {
    // kDrawSpacing (kBacklogSpacing while a backlog waits) times the average cost, rounded up to whole
    // frames.
    const std::chrono::nanoseconds window = kCostWindow * kFrame;
    const int spacing = backlog_ ? kBacklogSpacing : kDrawSpacing;
    const qsizetype byCost = (spacing * windowCost() + window - std::chrono::nanoseconds(1)) / window;
    const qsizetype byTail = 1 + (shown_ - tailStart_) / kOpenTailBytesPerFrame;
    return kFrame * std::max(byCost, byTail);
}

std::chrono::nanoseconds MarkdownRenderer::windowCost() const {
    std::chrono::nanoseconds costs{0};
    for (const MeasuredRender& render : measured_) costs += render.cost;
    return costs;
}

qsizetype MarkdownRenderer::renderBytesLimit() const {
    qsizetype bytes = 0;
    std::chrono::nanoseconds cost{0};
    for (const MeasuredRender& render : measured_) {
        if (render.bytes == 0) continue;
        bytes += render.bytes;
        cost += render.cost;
    }
    // Nothing measured yet, or renders that took no time the clock could see: nothing to size by.
    if (bytes == 0 || cost.count() <= 0) return std::numeric_limits<qsizetype>::max();
    // The cost of a render grows with what it shows; what it costs besides is counted in as if it did too,
    // which errs on the side of smaller renders.
    const std::chrono::nanoseconds budget = kRenderBudget;
    const double limit = double(bytes) * double(budget.count()) / double(cost.count());
    return limit >= double(std::numeric_limits<qsizetype>::max())
               ? std::numeric_limits<qsizetype>::max()
               : std::max(kMinRenderBytes, qsizetype(limit));
}

void MarkdownRenderer::renderFrame(qsizetype frames) {
    // Each frame that passed adds its share, so that spaced renders keep up with the text all the same. When
    // more waits than that, the render shows what its budget allows once renders have been measured.
    const qsizetype waiting = utf8_.size() - shown_;
    const qsizetype limit = renderBytesLimit();
    const qsizetype share = waiting > frames * kFrameBytes && limit < std::numeric_limits<qsizetype>::max()
                                ? limit
                                : std::min(frames * kFrameBytes, limit);
    qsizetype end = share >= waiting ? utf8_.size() : shown_ + share;
    // Never inside a character.
    while (end < utf8_.size() && end > shown_ && (quint8(utf8_[end]) & 0xc0) == 0x80) --end;
    const qsizetype from = shown_;
    const std::chrono::nanoseconds start = norv::clock().threadTime();
    renderUpTo(end);
    measured_[nextMeasured_] = {std::max(std::chrono::nanoseconds(0), norv::clock().threadTime() - start),
                                end - from};
    nextMeasured_ = (nextMeasured_ + 1) % measured_.size();
    // Less than a render's worth left over shows with the next spaced render, which shows a render's worth:
    // catching up on it sooner would take one more, smaller render.
    const qsizetype left = utf8_.size() - shown_;
    backlog_ = left > kFrameBytes && left >= renderBytesLimit();
    const std::chrono::milliseconds interval = frameInterval();
    frame_ = norv::Timer::singleShot(interval, [this, frames = qsizetype(interval / kFrame)] {
        if (hasPendingPieces()) renderFrame(frames);
    });
}

bool MarkdownRenderer::addText(const QString& piece) {
    if (piece.isEmpty()) return false;
    text_ += piece;
    // A surrogate pair split between two pieces is encoded once both halves are here.
    QString whole = pendingSurrogate_.isNull() ? piece : pendingSurrogate_ + piece;
    pendingSurrogate_ = QChar();
    if (whole.back().isHighSurrogate()) {
        pendingSurrogate_ = whole.back();
        whole.chop(1);
    }
    utf8_ += whole.toUtf8();
    return true;
}

qsizetype MarkdownRenderer::settledLength() const {
    // UTF-16 units of the bytes counted since: one for every byte that starts a character, two for those
    // that start one beyond the basic plane.
    for (qsizetype at = settledBytes_; at < tailStart_; ++at) {
        const auto byte = quint8(utf8_[at]);
        if ((byte & 0xc0) != 0x80) settledUnits_ += byte >= 0xf0 ? 2 : 1;
    }
    settledBytes_ = tailStart_;
    return settledUnits_;
}

bool MarkdownRenderer::definitionsSeen() const {
    return boundaries_.definitionPending(QByteArrayView(utf8_).first(read_));
}

void MarkdownRenderer::clear() {
    setMarkdown(QString());
}

QString MarkdownRenderer::codeBlock(int index) const {
    return index >= 0 && size_t(index) < codes_.size() ? codes_[size_t(index)] : QString();
}

bool MarkdownRenderer::isLoadingImages() const {
    return std::any_of(images_.begin(), images_.end(),
                       [](const ImageEntry& entry) { return entry.state == ImageEntry::State::Loading; });
}

QString MarkdownRenderer::imageUrl(const QString& name) {
    if (!name.startsWith(kImageNamePrefix)) return {};
    return QUrl::fromPercentEncoding(name.mid(kImageNamePrefix.size()).toLatin1());
}

int MarkdownRenderer::copyIndex(const QString& href) {
    static const QString prefix = DocumentWriter::copyHref(0).chopped(1);
    if (!href.startsWith(prefix)) return -1;
    bool ok = false;
    const int index = href.mid(prefix.size()).toInt(&ok);
    return ok ? index : -1;
}

void MarkdownRenderer::renderAll() {
    plainStart_ = -1;
    read_ = 0;
    boundariesSettle_ = true;
    document_->clear();
    addCopyIcon();
    tail_ = OpenTail();
    tailStart_ = settledBytes_ = settledUnits_ = 0;
    settledStandsAlone_ = true;
    boundaries_.reset();
    renderTail();
}

bool MarkdownRenderer::readingWaits(QByteArrayView source) const {
    // What a reading reads: the open tail, or all of the text once a definition may change earlier links.
    const bool definitions = boundaries_.definitionPending(source);
    const qsizetype cost = source.size() - (definitions ? 0 : tailStart_);
    if (cost <= kPlainTailFrom || 2 * (source.size() - read_) >= cost) return false;
    // A finished block lets the reading settle what stands before it, which makes the next ones short.
    return definitions || !boundariesSettle_ || boundaries_.last() <= tailStart_;
}

void MarkdownRenderer::showPlain(QByteArrayView source) {
    QTextCursor cursor(document_);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype from = shown_;
    if (plainStart_ < 0) {
        plainStart_ = cursor.position();
        plainBlockFormat_ = cursor.blockFormat();
        plainCharFormat_ = cursor.blockCharFormat();
        from = read_;
        // In a block of its own, plainly formatted: the empty block after a frame takes no height.
        if (cursor.block().text().isEmpty())
            cursor.setBlockFormat(QTextBlockFormat());
        else
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    QString text = QString::fromUtf8(source.sliced(from));
    // Characters the document takes for frame marks or objects must not reach it.
    for (QChar& c : text)
        if (c == QChar(0xFDD0) || c == QChar(0xFDD1) || c == QChar(0xFFFC)) c = QChar(0xFFFD);
    cursor.insertText(text, QTextCharFormat());
    cursor.endEditBlock();
}

void MarkdownRenderer::dropPlain() {
    if (plainStart_ < 0) return;
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    cursor.setPosition(plainStart_);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (cursor.blockFormat() != plainBlockFormat_) cursor.setBlockFormat(plainBlockFormat_);
    if (cursor.blockCharFormat() != plainCharFormat_) cursor.setBlockCharFormat(plainCharFormat_);
    cursor.endEditBlock();
    plainStart_ = -1;
}

void MarkdownRenderer::renderUpTo(qsizetype end, bool mayWait) {
    const QByteArrayView source = QByteArrayView(utf8_).first(end);
    boundaries_.scan(source);
    if (mayWait && readingWaits(source)) {
        showPlain(source);
        shown_ = end;
        emit changed();
        return;
    }
    shown_ = read_ = end;
    const bool definitions = boundaries_.definitionPending(source);
    if (definitions && tailStart_ > 0) {
        // A reference definition may change links anywhere before it: from now on the whole text is read.
        plainStart_ = -1;
        document_->clear();
        addCopyIcon();
        tail_ = OpenTail();
        tailStart_ = settledBytes_ = settledUnits_ = 0;
        settledStandsAlone_ = true;
    }
    std::vector<Block> blocks = parseBlocks(source.sliced(tailStart_));
    // Everything a reading changes is one edit: the document lays out the changed blocks, and looks its
    // frames over when some came or went, once for the reading, not once for each step of it.
    QTextCursor edit(document_);
    edit.beginEditBlock();
    dropPlain();
    writer_.update(tail_, std::move(blocks));
    collectCodes();
    writer_.colourFinished(tail_, endsWithFence(source));
    edit.endEditBlock();
    const qsizetype boundary = boundaries_.last();
    if (!definitions && boundary > tailStart_) {
        // What stands before the boundary is final when reading it alone gives the blocks just written, and
        // reading what follows it alone gives the rest of them: the scan of lines can take a place inside a
        // block for a boundary (a fence that it takes for closed and the parser does not), and the blocks
        // before it may read the same either way.
        const std::vector<Block> settled = parseBlocks(source.sliced(tailStart_, boundary - tailStart_));
        boundariesSettle_ = settled.size() <= tail_.blocks.size() &&
                            std::equal(settled.begin(), settled.end(), tail_.blocks.begin());
        if (boundariesSettle_) {
            const std::vector<Block> after = parseBlocks(source.sliced(boundary));
            boundariesSettle_ =
                after.size() == tail_.blocks.size() - settled.size() &&
                std::equal(after.begin(), after.end(), tail_.blocks.begin() + qsizetype(settled.size()));
        }
        if (boundariesSettle_) {
            DocumentWriter::settle(tail_, settled.size());
            tailStart_ = boundary;
            // A code block is coloured once the block after it shows it finished: the text before the
            // boundary alone would show it finished only when it ends in the block's closing fence.
            if (!settled.empty())
                settledStandsAlone_ =
                    settled.back().kind != Block::Kind::Code || endsWithFence(source.first(boundary));
        }
    }
    emit changed();
}

void MarkdownRenderer::collectCodes() {
    codes_.resize(size_t(tail_.codeBase));
    for (const Block& block : tail_.blocks)
        if (block.kind == Block::Kind::Code) codes_.push_back(block.code);
}

ImageSlot MarkdownRenderer::imageSlot(const QString& url) {
    auto it = images_.find(url);
    if (it == images_.end()) {
        it = images_.insert(url, ImageEntry());
        ImageReply* reply = loader_ ? loader_->load(QUrl(url)) : nullptr;
        if (!reply) {
            it->state = ImageEntry::State::Failed;
        } else {
            reply->setParent(this);
            it->reply = reply;
            if (!reply->heldLabel().isEmpty()) {
                it->state = ImageEntry::State::Held;
                it->heldLabel = reply->heldLabel();
            }
            connect(reply, &ImageReply::progress, this, [this, url](qint64 received, qint64 total) {
                auto entry = images_.find(url);
                if (entry == images_.end() || entry->state != ImageEntry::State::Loading) return;
                entry->fraction = total > 0 ? std::clamp(qreal(received) / qreal(total), 0.0, 1.0) : -1;
                drawImage(url);
                emit imageRedrawn();
                emit changed();
            });
            connect(reply, &ImageReply::finished, this, [this, url](const QImage& image) {
                auto entry = images_.find(url);
                if (entry == images_.end()) return;
                if (entry->reply) entry->reply->deleteLater();
                entry->state = image.isNull() ? ImageEntry::State::Failed : ImageEntry::State::Ready;
                entry->image = image;
                drawImage(url);
                // The box becomes the picture: every place showing it takes the new size.
                const ImageSlot slot = imageSlot(url);
                QTextCursor cursor(document_);
                cursor.beginEditBlock();
                for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
                    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                        QTextCharFormat format = fragment.fragment().charFormat();
                        if (!format.isImageFormat() || format.toImageFormat().name() != slot.name) continue;
                        QTextImageFormat image = format.toImageFormat();
                        image.setWidth(slot.size.width());
                        image.setHeight(slot.size.height());
                        cursor.setPosition(fragment.fragment().position());
                        cursor.setPosition(fragment.fragment().position() + fragment.fragment().length(),
                                           QTextCursor::KeepAnchor);
                        cursor.setCharFormat(image);
                    }
                }
                cursor.endEditBlock();
                // A picture of the size of its box leaves the layout as it was.
                emit imageRedrawn();
                emit changed();
            });
        }
    }
    const QString name = imageName(url);
    if (document_->resource(QTextDocument::ImageResource, QUrl(name)).isNull()) drawImage(url);
    const ImageEntry& entry = *it;
    const QSizeF box(style_.imageWidth, style_.imagePlaceholderHeight);
    if (entry.state == ImageEntry::State::Ready)
        return {name, fitted(entry.image.deviceIndependentSize(), style_.imageWidth, style_.imageMaxHeight)};
    return {name, box};
}

void MarkdownRenderer::drawImage(const QString& url) {
    const ImageEntry& entry = images_[url];
    const QUrl name(imageName(url));
    if (entry.state == ImageEntry::State::Ready) {
        document_->addResource(QTextDocument::ImageResource, name, entry.image);
        return;
    }
    const QSize size(std::max(1, style_.imageWidth), std::max(1, style_.imagePlaceholderHeight));
    QImage box(size, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    QPainter painter(&box);
    paintBox(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    const QPointF center(size.width() / 2.0, size.height() / 2.0);
    if (entry.state == ImageEntry::State::Loading) {
        const QRectF ring(center - QPointF(16, 16), QSizeF(32, 32));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 3));
        painter.drawEllipse(ring);
        painter.setPen(QPen(style_.linkColor, 3, Qt::SolidLine, Qt::RoundCap));
        // Without a known size a quarter turn stands for "busy".
        const qreal span = entry.fraction < 0 ? 90 : 360 * entry.fraction;
        painter.drawArc(ring, 90 * 16, -int(span * 16));
    } else if (entry.state == ImageEntry::State::Held) {
        // A picture frame, and what loading it would fetch.
        painter.setPen(QPen(style_.linkColor, 2));
        painter.setBrush(Qt::NoBrush);
        const QRectF frame(center - QPointF(14, 30), QSizeF(28, 22));
        painter.drawRoundedRect(frame, 3, 3);
        painter.drawPolyline(QPolygonF{frame.bottomLeft() + QPointF(4, -4), frame.center() + QPointF(-2, 0),
                                       frame.bottomRight() + QPointF(-4, -4)});
        painter.setPen(QColor(0x75, 0x75, 0x75));
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(
            QRectF(8, center.y() + 4, size.width() - 16, 24), Qt::AlignCenter,
            painter.fontMetrics().elidedText(entry.heldLabel, Qt::ElideMiddle, size.width() - 16));
    } else {
        painter.setPen(QPen(QColor(0xc6, 0x28, 0x28), 2));
        painter.setBrush(Qt::NoBrush);
        const QRectF icon(center - QPointF(12, 28), QSizeF(24, 24));
        painter.drawEllipse(icon);
        painter.drawLine(QPointF(center.x(), icon.top() + 6), QPointF(center.x(), icon.top() + 14));
        painter.drawPoint(QPointF(center.x(), icon.top() + 18));
        painter.setPen(QColor(0x75, 0x75, 0x75));
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(QRectF(0, center.y() + 4, size.width(), 24), Qt::AlignCenter, style_.imageErrorText);
    }
    painter.end();
    document_->addResource(QTextDocument::ImageResource, name, box);
}

void MarkdownRenderer::addCopyIcon() {
    QImage icon(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x75, 0x75, 0x75), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(5.5, 1.5, 9, 10), 2, 2);
    painter.setBrush(style_.codeHeaderBackground);
    painter.drawRoundedRect(QRectF(1.5, 4.5, 9, 10), 2, 2);
    painter.end();
    document_->addResource(QTextDocument::ImageResource, QUrl(DocumentWriter::copyIconName()), icon);
}

}  // namespace norv::markdown
