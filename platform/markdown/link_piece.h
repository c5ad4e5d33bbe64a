#pragma once

#include <QImage>
#include <QString>
#include <functional>

namespace norv::markdown {

// What a link is drawn as. By default, its own text styled as a link; a builder may draw a picture in its
// place (such as a pill with the site's name), followed by one space, or plain text.
struct LinkPiece {
    enum class Kind { Default, Picture, Text };
    Kind kind = Kind::Default;
    QImage picture;  // its device pixel ratio decides its size on screen
    QString text;
    QString toolTip;
};

// Called with a link's target and the plain text of its content.
using LinkBuilder = std::function<LinkPiece(const QString& href, const QString& text)>;

}  // namespace norv::markdown
