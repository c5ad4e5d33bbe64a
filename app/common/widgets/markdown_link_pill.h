#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "platform/markdown/link_piece.h"

class QWidget;

namespace norv::markdown {
class MarkdownView;
}

namespace app {

// How a pill's label is written.
struct LinkPillTextStyle {
    QColor color;
    int pixelSize = 14;
    bool bold = false;
};

// What a pill looks like; the sizes are the ones every chat view uses.
struct LinkPillLook {
    QString label;
    QColor iconColor;
    QColor backgroundColor;
    LinkPillTextStyle textStyle;
    int maxWidth = 240;
    int paddingHorizontal = 12;
    int paddingVertical = 6;
    int marginRight = 6;
    int marginBottom = 2;
    int iconSize = 14;
    int iconGap = 6;
};

// Links of answers drawn as compact pills that name the site instead of showing the raw link text, and
// the opening of a tapped link. All operations are static.
class MarkdownLinkPill {
public:
    // Opens a URL with the system's handler and tells whether it did. Unset, links go to the application's
    // URL launcher; tests hand in a recorder.
    using Opener = std::function<QCoro::Task<bool>(QUrl)>;
    static void setOpener(Opener opener);

    // Draws the links of `view` as pills in the given colours and label style, and opens a tapped link
    // through handleTap with `view` as the context.
    static void buildGenerator(norv::markdown::MarkdownView* view, const QColor& backgroundColor,
                               const QColor& iconColor, const LinkPillTextStyle& textStyle);
    // The link builder alone, for a renderer whose taps the caller routes itself. The picture is drawn
    // for `devicePixelRatio`.
    static norv::markdown::LinkBuilder linkBuilder(const QColor& backgroundColor, const QColor& iconColor,
                                                   const LinkPillTextStyle& textStyle,
                                                   qreal devicePixelRatio = 1.0);

    static QString buildLinkLabel(const QString& target, const QString& text);
    static bool isUrlLike(const QString& text);
    static QString extractDomain(const QString& url);
    static QString sanitizeLinkText(const QString& text);
    // At most 32 UTF-16 code units: longer labels keep 31 and end in "…" (never half a surrogate pair).
    static QString truncateLabel(const QString& label);

    // Opens `url` when it is an http or https link the opener takes; otherwise tells why in a snack bar of
    // the window holding `context` (none when the context is null or gone).
    static QCoro::Task<void> handleTap(QWidget* context, QString url);

    // What replaces a link: a pill picture, plain text, or the link as it would be written anyway.
    static norv::markdown::LinkPiece buildNode(const QString& target, const QString& plain,
                                               const LinkPillLook& look, qreal devicePixelRatio);
    // The pill itself, margins included (transparent), at `devicePixelRatio`.
    static QImage buildButton(const LinkPillLook& look, qreal devicePixelRatio);

    // Percent-decoding that fails on a broken escape or on bytes that are not UTF-8.
    static std::optional<QString> percentDecode(const QString& text);
};

}  // namespace app
