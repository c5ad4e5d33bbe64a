/*
 * Shows one PDF as a row with an icon, its file name and a menu mark, over a filled background
 * while selected. A left release on the row opens the document, while eventFilter watches two
 * children: it opens the menu on a press of the mark and cuts the name to fit when its label is
 * resized. All of them read pdf_ or the callbacks given to the constructor.
 */
#include "app/features/notes/views/pdf_list_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

namespace {}  // namespace

PdfListItem::PdfListItem(QVariantMap pdf, bool selected, Open onOpen, Menu onMenu, QWidget* parent)
    : QWidget(parent),
      pdf_(std::move(pdf)),
      selected_(selected),
      onOpen_(std::move(onOpen)),
      onMenu_(std::move(onMenu)),
      name_(new QLabel),
      more_(new QToolButton) {
    setObjectName(QStringLiteral("pdfListItem"));
    setFixedHeight(theme::size::pdfRowHeight);
    // Uses the same test as mouseReleaseEvent, so the hand appears only on rows that a click can
    // open.
    setCursor(canOpen(pdf_) ? Qt::PointingHandCursor : Qt::ArrowCursor);

    auto* icon = new QLabel;
    icon->setPixmap(icons::pdf(theme::color::red).pixmap(theme::size::smallIcon, theme::size::smallIcon));

    const QString fileName = fileNameOf(pdf_);
    name_->setObjectName(QStringLiteral("pdfName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setToolTip(fileName);
    name_->setText(fileName);
    name_->setMinimumWidth(1);
    // Ignoring the width hint keeps a long name from widening the row; the stretch of 1 below
    // gives the label whatever the icon and the mark leave.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette white = name_->palette();
    white.setColor(QPalette::WindowText, theme::color::white);
    name_->setPalette(white);
    name_->installEventFilter(this);  // elides the name to whatever width the row gives it

    more_->setObjectName(QStringLiteral("pdfMore"));
    more_->setIcon(icons::moreVertical(theme::color::white70));
    more_->setIconSize(QSize(theme::size::smallIcon, theme::size::smallIcon));
    more_->setAutoRaise(true);
    more_->setCursor(Qt::PointingHandCursor);
    more_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    more_->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 4, 0);
    layout->setSpacing(6);
    layout->addWidget(icon);
    layout->addWidget(name_, 1);
    layout->addWidget(more_);
}

QString PdfListItem::fileNameOf(const QVariantMap& pdf) {
    // A missing key yields an invalid QVariant, which counts as null and gets the placeholder.
    const QVariant name = pdf.value(QStringLiteral("file_name"));
    return name.isNull() ? QStringLiteral("Unknown PDF") : name.toString();
}

QString PdfListItem::statusOf(const QVariantMap& pdf) {
    const QVariant status = pdf.value(QStringLiteral("status"));
    return status.isNull() ? QStringLiteral("unknown") : status.toString();
}

void PdfListItem::paintEvent(QPaintEvent*) {
    // Unselected rows paint nothing, so what lies behind them shows through.
    if (!selected_) return;
    QPainter painter(this);
    painter.fillRect(rect(), theme::color::blueGrey700);
}

void PdfListItem::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (canOpen(pdf_) && onOpen_) onOpen_();
}

bool PdfListItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == more_ && event->type() == QEvent::MouseButtonPress) {
        // On the press, as the other sidebar menus open; the mark takes the click, so the row does not open.
        const auto* press = static_cast<QMouseEvent*>(event);
        // There is no button test, so a secondary press on the mark opens the menu too.
        if (onMenu_) onMenu_(menuPosition(press->globalPosition().toPoint()));
        return true;
    }
    // The release of that press is the mark's too: it must not reach the row and open the document.
    if (watched == more_ && event->type() == QEvent::MouseButtonRelease) return true;
    if (watched == name_ && event->type() == QEvent::Resize) {
        // Starts from the full name and not the label's text; a name already cut could not grow
        // back when the row widens.
        const QString full = fileNameOf(pdf_);
        name_->setText(name_->fontMetrics().elidedText(full, Qt::ElideRight, name_->width()));
    }
    // The resize is passed on as well, since the label still has to handle it itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
