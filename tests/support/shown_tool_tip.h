#pragma once

#include <QString>
#include <QTextDocument>

namespace norv::test {

// The text a tool tip shows for `tip`: Qt reads a tip that looks like markup as rich text.
inline QString shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

}  // namespace norv::test
