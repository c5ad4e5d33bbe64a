/*
 * Turns the links of rendered markdown into pictures of small rounded pills and opens a link when
 * it is tapped. The lambda from linkBuilder sends each link through buildNode, which picks a label
 * and has buildButton paint it; a link without a usable label stays text. The label is the link's
 * own text unless that reads as an address, in which case the target's site name takes its place.
 * Taps take a separate path through handleTap, which decodes and checks the address before the
 * opener or the launcher gets it. The opener is process-wide and is replaced through setOpener.
 */
#include "app/common/widgets/markdown_link_pill.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHostAddress>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QWidget>
#include <cmath>
#include <exception>
#include <utility>

#include "app/common/services/url_launcher_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "platform/markdown/markdown_view.h"

namespace app {

namespace {

// Built on first use, so setOpener works however early it is called. An empty function means no
// opener is set, and handleTap tests for that.
MarkdownLinkPill::Opener& linkPillOpener() {
    static MarkdownLinkPill::Opener opener;
    return opener;
}

const QRegularExpression& linkPillSchemePrefix() {
    static const QRegularExpression pattern(QStringLiteral("^(?:https?:)?//"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// buildButton measures and paints with this same font; the measured width would not fit the
// painted text otherwise.
QFont linkPillFont(const LinkPillTextStyle& style) {
    QFont font = theme::defaultFont();
    font.setPixelSize(style.pixelSize);
    font.setBold(style.bold);
    return font;
}

bool isPercentHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A chain link on a 24 x 24 grid: two rounded links crossing at 45 degrees.
void drawLinkPillGlyph(QPainter& painter) {
    // Works in the caller's pen, brush and scale, and restores the transform it changes. Along the
    // turned axis the links run from -10 to 1 and from -1 to 10, so they overlap by 2 units at the
    // centre of the grid.
    painter.save();
    painter.translate(12, 12);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-10, -3.5, 11, 7), 3.5, 3.5);
    painter.drawRoundedRect(QRectF(-1, -3.5, 11, 7), 3.5, 3.5);
    painter.restore();
}

}  // namespace

// Replaces the opener for every view at once. Passing an empty function brings the application's
// launcher back.
void MarkdownLinkPill::setOpener(Opener opener) {
    linkPillOpener() = std::move(opener);
}

// Call it once per view: a second call would add a second connection, and one tap would then be
// handled twice. The pixel ratio is read once here, so pills keep being drawn for it if the view's
// ratio changes later.
void MarkdownLinkPill::buildGenerator(norv::markdown::MarkdownView* view, const QColor& backgroundColor,
                                      const QColor& iconColor, const LinkPillTextStyle& textStyle) {
    view->renderer().setLinkBuilder(
        linkBuilder(backgroundColor, iconColor, textStyle, view->devicePixelRatioF()));
    // The view is also the connection's context, so the connection ends with it and the captured
    // pointer is not used afterwards. The returned task is dropped; a QCoro task starts at once
    // and runs on without its handle.
    QObject::connect(view, &norv::markdown::MarkdownView::linkActivated, view,
                     [view](const QString& href) { handleTap(view, href); });
}

norv::markdown::LinkBuilder MarkdownLinkPill::linkBuilder(const QColor& backgroundColor,
                                                          const QColor& iconColor,
                                                          const LinkPillTextStyle& textStyle,
                                                          qreal devicePixelRatio) {
    // The label stays empty here because it differs per link; buildNode fills it in on its own
    // copy of the look.
    LinkPillLook look;
    look.backgroundColor = backgroundColor;
    look.iconColor = iconColor;
    look.textStyle = textStyle;
    return [look, devicePixelRatio](const QString& href, const QString& text) {
        return buildNode(href, text, look, devicePixelRatio);
    };
}

// Goes from the surest sign to the weakest. The last step takes any text with a dot and no space,
// so "example.com" and "v1.2" count as addresses, while "see example.com" does not.
bool MarkdownLinkPill::isUrlLike(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    if (linkPillSchemePrefix().match(trimmed).hasMatch()) return true;
    if (trimmed.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) return true;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) return true;
    if (trimmed.contains(u' ')) return false;
    return trimmed.contains(u'.');
}

// Works on UTF-8 bytes because one character may be spread over several escapes: "%ED%95%9C" gives
// three bytes that only together decode to one letter. Text without a percent sign is returned as
// it is.
std::optional<QString> MarkdownLinkPill::percentDecode(const QString& text) {
    if (!text.contains(u'%')) return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // An escape needs two more bytes after the percent sign, so "100%" and "%4" fail here, as
        // does "%zz".
        if (i + 2 >= utf8.size() || !isPercentHexDigit(utf8[i + 1]) || !isPercentHexDigit(utf8[i + 2]))
            return std::nullopt;
        const int value = QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0) & 0xff;
        bytes.append(char(value));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call. The conversion runs when the result is assigned to the string, so hasError has to be
    // asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

QString MarkdownLinkPill::sanitizeLinkText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    QString label = percentDecode(trimmed).value_or(trimmed);
    const QRegularExpressionMatch scheme = linkPillSchemePrefix().match(label);
    if (scheme.hasMatch()) label.remove(0, scheme.capturedLength());
    if (label.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) label.remove(0, 4);
    const qsizetype end = label.indexOf(QRegularExpression(QStringLiteral("[/#?]")));
    return end < 0 ? label : label.left(end);
}

// Names the site by the lengths of the host's labels, without a list of public suffixes. A url
// that can't be decoded or parsed comes back unchanged, and one without a host, such as
// "example.com/a", comes back decoded but whole.
QString MarkdownLinkPill::extractDomain(const QString& url) {
    if (url.isEmpty()) return url;
    const std::optional<QString> decoded = percentDecode(url);
    if (!decoded) return url;
    const QUrl parsed(*decoded, QUrl::TolerantMode);
    if (!parsed.isValid()) return url;
    // The fully encoded host is plain ASCII, which the address test and the conversion to Latin-1
    // below rely on.
    QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return *decoded;
    // An address has no site name in it: its last numbers are not a country suffix.
    if (!QHostAddress(host).isNull()) return host;
    // Internationalised names read as their own letters, not as their ASCII form.
    host = QUrl::fromAce(host.toLatin1(), QUrl::IgnoreIDNWhitelist).toLower();
    if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
    const QStringList labels = host.split(u'.');
    if (labels.size() <= 2) return host;
    const QString& last = labels.at(labels.size() - 1);
    const QString& second = labels.at(labels.size() - 2);
    // Short last labels are taken for a two-part suffix: "bbc.co.uk" has lengths 2 and 2, so the
    // third label from the end, "bbc", is the name. In "docs.github.com" the lengths are 3 and 6,
    // so "github" is.
    if ((last.size() <= 2 && second.size() <= 3) || (last.size() == 3 && second.size() <= 2))
        return labels.at(labels.size() - 3);
    return second;
}

QString MarkdownLinkPill::truncateLabel(const QString& label) {
    constexpr qsizetype kMax = 32;
    if (label.size() <= kMax) return label;
    qsizetype keep = kMax - 1;
    // The last unit kept is at index 30. If it is the first half of a pair, it is dropped as well,
    // and the result is 31 units long instead of 32.
    if (label.at(keep - 1).isHighSurrogate()) --keep;
    return label.left(keep) + QChar(0x2026);
}

QString MarkdownLinkPill::buildLinkLabel(const QString& target, const QString& text) {
    QString label = sanitizeLinkText(text);
    const QString domain = extractDomain(target);
    // The raw text is tested, not the cleaned label, because cleaning removes the scheme and path
    // that mark an address.
    if (isUrlLike(text) || label.isEmpty()) {
        label = !domain.isEmpty() ? domain : sanitizeLinkText(target);
    } else if (!domain.isEmpty() && domain.compare(label, Qt::CaseInsensitive) == 0) {
        // The texts differ at most in case here, and the site's lower-case form wins: "GitHub"
        // over a link to docs.github.com becomes "github".
        label = domain;
    }
    return truncateLabel(label);
}

// The url is taken by value because the coroutine may still need it after the caller's string is
// gone.
QCoro::Task<void> MarkdownLinkPill::handleTap(QWidget* context, QString url) {
    if (url.isEmpty()) co_return;
    // The widget may be destroyed while the launch is awaited; the guarded pointer is then null
    // and no snack bar is shown.
    QPointer<QWidget> host(context);
    QString failure;
    try {
        const std::optional<QString> decoded = percentDecode(url);
        if (!decoded) throw std::invalid_argument("broken escape");
        const QUrl uri(*decoded, QUrl::TolerantMode);
        if (!uri.isValid()) throw std::invalid_argument("unparsable");
        // Only web links leave the application: a link in an answer is untrusted text, and schemes such as
        // javascript: or file: would run or reveal something on the user's machine.
        const QString scheme = uri.scheme().toLower();
        const bool web =
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !uri.host().isEmpty();
        bool opened = false;
        // The opener is asked only after the web check, so setting one does not widen the schemes
        // that are let through. Any other scheme leaves `opened` false and is reported as a failed
        // launch.
        if (web && linkPillOpener()) {
            auto opening = linkPillOpener()(uri);
            opened = co_await opening;
        } else if (web) {
            // The system browser, through the one launcher of the application; its failure is told here.
            auto launching = UrlLauncherService::launch(uri.toString(QUrl::FullyEncoded), nullptr);
            opened = co_await launching;
        }
        if (!opened) failure = QStringLiteral("Could not launch ") + *decoded;
    } catch (const std::exception&) {
        failure = QStringLiteral("Invalid URL: ") + url;
    }
    if (!failure.isEmpty() && host) showSnackBar(host, failure);
}

norv::markdown::LinkPiece MarkdownLinkPill::buildNode(const QString& target, const QString& plain,
                                                      const LinkPillLook& look, qreal devicePixelRatio) {
    norv::markdown::LinkPiece piece;
    if (target.isEmpty()) {
        piece.kind = norv::markdown::LinkPiece::Kind::Text;
        piece.text = plain;
        return piece;
    }
    // Cleaning can leave blanks at the edges, or nothing else: the text "%20" decodes to a single
    // space, trims to empty here and is then written as plain text.
    const QString label = buildLinkLabel(target, plain).trimmed();
    if (label.isEmpty()) {
        piece.kind = norv::markdown::LinkPiece::Kind::Text;
        piece.text = plain.isEmpty() ? target : plain;
        return piece;
    }
    LinkPillLook pill = look;
    pill.label = label;
    piece.kind = norv::markdown::LinkPiece::Kind::Picture;
    piece.picture = buildButton(pill, devicePixelRatio);
    return piece;
}

QImage MarkdownLinkPill::buildButton(const LinkPillLook& look, qreal devicePixelRatio) {
    const QFont font = linkPillFont(look.textStyle);
    const QFontMetricsF metrics(font);
    // What is left for the text once padding, icon and gap are taken off: 240 - 24 - 14 - 6 = 196
    // with the default sizes. Longer labels are elided to it.
    const qreal room = look.maxWidth - 2 * look.paddingHorizontal - look.iconSize - look.iconGap;
    const QString shown = metrics.elidedText(look.label, Qt::ElideRight, room);
    const qreal textWidth = std::min(room, metrics.horizontalAdvance(shown));
    const qreal contentHeight = std::max<qreal>(look.iconSize, metrics.height());
    const QSizeF pill(2 * look.paddingHorizontal + look.iconSize + look.iconGap + textWidth,
                      2 * look.paddingVertical + contentHeight);
    // The margins are part of the picture, as transparent space to the right and below, so that
    // neighbouring text keeps its distance.
    const QSize logical(int(std::ceil(pill.width())) + look.marginRight,
                        int(std::ceil(pill.height())) + look.marginBottom);
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The image is sized in device pixels: 100 x 30 at a ratio of 1.5 gives 150 x 45. With the
    // ratio set on it, all painting below stays in logical units. The fill is needed because a new
    // QImage holds uninitialised pixels.
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF body(QPointF(0, 0), QSizeF(std::ceil(pill.width()), std::ceil(pill.height())));
    const qreal radius = body.height() / 2;  // fully rounded ends
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.backgroundColor);
    painter.drawRoundedRect(body, radius, radius);

    const qreal iconTop = body.center().y() - look.iconSize / 2.0;
    painter.save();
    painter.translate(look.paddingHorizontal, iconTop);
    // Maps the glyph's 24-unit grid to the icon size. The pen is scaled along with it: 2.4 units
    // at an icon size of 14 come out 1.4 pixels wide.
    painter.scale(look.iconSize / 24.0, look.iconSize / 24.0);
    painter.setPen(QPen(look.iconColor, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    drawLinkPillGlyph(painter);
    painter.restore();

    painter.setFont(font);
    painter.setPen(look.textStyle.color);
    // The extra pixel of width keeps rounding from clipping the last letter.
    const QRectF textRect(look.paddingHorizontal + look.iconSize + look.iconGap, body.top(), textWidth + 1,
                          body.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    return image;
}

}  // namespace app
