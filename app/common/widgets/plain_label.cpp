/*
 * Makes labels and tool tips that show text literally: labels are switched to plain text, while
 * tool tips, which have no such switch, get escaped HTML.
 */
#include "app/common/widgets/plain_label.h"

namespace app {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    return label;
}

QLabel* plainLabel(QWidget* parent) {
    return plainLabel(QString(), parent);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace app
