/*
 * Shows a frameless modal card with the operator's name and support address, and copies that
 * address on request. The constructor builds the whole content inside a scroll area; on each show
 * the dialog is sized and centred against its parent's window, and paintEvent draws the rounded
 * background behind it. Name and address come from settings_config, which the copy step asks again
 * instead of reading the label. The result of a copy is reported on the parent widget, so closing
 * the dialog meanwhile does not lose the message.
 */
#include "app/features/settings/views/customer_support_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/assets.h"
#include "app/common/settings_config.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/settings/views/settings_widgets.h"
#include "platform/state/errors.h"
#include "platform/system/clipboard.h"

namespace app {

namespace {

// Builds a wrapping label that can be found by its object name. An empty style leaves the
// inherited look alone. Inside the body the local pointer hides the function's own name.
QLabel* label(const QString& text, const QString& name, QWidget* parent, const QString& style = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

}  // namespace

CustomerSupportDialog::CustomerSupportDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      copy_(new QPushButton(QStringLiteral("이메일 복사"), this)),
      ok_(new QPushButton(QStringLiteral("확인"), this)) {
    setObjectName(QStringLiteral("customerSupportDialog"));
    setWindowTitle(QStringLiteral("고객센터"));
    setModal(true);
    // Lets the corners outside the rounded shape drawn in paintEvent show what lies behind the
    // dialog. Without it the window would be a filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    // Ends in a semicolon so that further declarations, such as a font weight, can be appended
    // directly.
    const QString white = QStringLiteral("color: %1;").arg(theme::css(theme::color::white));
    const QString grey = QStringLiteral("color: %1;").arg(theme::css(theme::color::grey400));

    // Has no parent yet; the scroll area takes ownership in setWidget below.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("customerSupportContent"));
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("supportLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    // Stretches the picture to the fixed square of kLogoSize, whatever size the image file has.
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(assetPath(QStringLiteral("icon/Norvendale_logo.png"))));
    auto* names = new QVBoxLayout();
    names->setSpacing(4);
    names->addWidget(label(QString::fromLatin1(settings_config::kApplicationName),
                           QStringLiteral("supportAppName"), content,
                           QStringLiteral("color: %1; font-weight: bold; font-size: 22px;")
                               .arg(theme::css(theme::color::blue))));
    names->addWidget(label(QStringLiteral("대표: ") + settings_config::representative(),
                           QStringLiteral("supportRepresentative"), content, grey));
    auto* head = new QHBoxLayout();
    head->setSpacing(16);
    head->addWidget(logo);
    head->addLayout(names, 1);
    column->addLayout(head);

    column->addWidget(label(QStringLiteral("고객 지원 안내"), QStringLiteral("supportHeading"), content,
                            white + QStringLiteral("font-weight: bold; font-size: 18px;")));
    column->addWidget(label(
        QStringLiteral(
            "서비스 이용 중 불편사항이나 문의사항, 또는 개선사항이 있으시면 아래 이메일로 연락해 주세요."),
        QStringLiteral("supportText"), content, white));

    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("supportMailBox"));
    // The rule names the box by its object name because QLabel derives from QFrame: a bare QFrame
    // rule would give every label inside the box its own background and rounded corners.
    box->setStyleSheet(QStringLiteral("QFrame#supportMailBox { background-color: %1; border-radius: 12px; }")
                           .arg(theme::css(theme::color::grey900)));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 12, 16, 12);
    auto* mailHead = new QHBoxLayout();
    mailHead->addWidget(label(QStringLiteral("✉"), QStringLiteral("supportMailIcon"), box, white));
    mailHead->addWidget(label(QStringLiteral("문의 이메일"), QStringLiteral("supportMailTitle"), box,
                              white + QStringLiteral("font-weight: bold;")),
                        1);
    boxLayout->addLayout(mailHead);
    QLabel* address = label(settings_config::supportEmail(), QStringLiteral("supportEmail"), box,
                            QStringLiteral("color: %1;").arg(theme::css(theme::color::lightBlue)));
    // Lets the user select the address by hand as well as through the button.
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxLayout->addWidget(address);
    boxLayout->addWidget(
        label(QStringLiteral("평일 09:00 - 18:00 응답"), QStringLiteral("supportHours"), box, grey));
    column->addWidget(box);

    copy_->setObjectName(QStringLiteral("copyEmailButton"));
    ok_->setObjectName(QStringLiteral("supportOkButton"));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    for (QPushButton* button : {copy_, ok_}) {
        // Push buttons in a dialog are auto-default, which would let Enter press one of them, for
        // instance the copy button. This turns that off for both.
        button->setAutoDefault(false);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                           "padding: 6px 12px; }")
                .arg(theme::css(theme::color::lightBlue)));
        buttons->addWidget(button);
    }
    // Joining the column moves both buttons from the dialog into the scrolled content, so they
    // scroll with the text when the dialog is short.
    column->addLayout(buttons);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("customerSupportScroll"));
    scroll->setWidget(content);
    // The content follows the width of the viewport, so the labels wrap to it. That is what allows
    // the horizontal scroll bar to be switched off below without cutting off the text.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area, its viewport and the content would otherwise paint their own background
    // over the card.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(copy_, &QPushButton::clicked, this, [this] { copyEmail(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

// After the wait only the guarded screen pointer is used, never a member, so the dialog may be
// closed and destroyed in between. Without a parent the dialog itself carries the message.
QCoro::Task<void> CustomerSupportDialog::copyEmail() {
    // The message goes to the screen under the dialog, which outlives it.
    const QPointer<QWidget> screen(parentWidget() ? parentWidget() : this);
    try {
        auto copying = norv::Clipboard().setText(settings_config::supportEmail());
        co_await copying;
        showSnackBar(screen, QStringLiteral("이메일 주소가 복사되었습니다."));
    } catch (...) {
        showSnackBar(screen,
                     QStringLiteral("이메일 주소 복사에 실패했습니다: ") +
                         norv::describeError(std::current_exception()),
                     true);
    }
}

// Fits before the base class handles the event, and does so on every show, so a main window
// resized since the last time is taken into account.
void CustomerSupportDialog::showEvent(QShowEvent* event) {
    fitToWindow();
    QDialog::showEvent(event);
}

// Limits the dialog to half the width and 60% of the height of the parent's window and centres it
// there. For a window of 1280 x 900 the limit is 640 x 540; with a height hint of 400 the dialog
// becomes 640 x 400 and sits at (320, 250) in that window. A larger hint is cut to 540 and the
// content scrolls. Without a parent, size and place are left to Qt.
void CustomerSupportDialog::fitToWindow() {
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window) return;
    const QSize limit(window->width() / 2, static_cast<int>(window->height() * 0.6));
    setMaximumSize(limit);
    resize(limit.width(), qMin(limit.height(), sizeHint().height()));
    // Comes after the resize because it uses the new width and height. A top-level dialog is
    // placed in screen coordinates, hence the mapping from the window's own.
    move(window->mapToGlobal(QPoint((window->width() - width()) / 2, (window->height() - height()) / 2)));
}

// Draws the only opaque background of the dialog; the widgets above it are transparent or, like
// the mail box, paint just their own area.
void CustomerSupportDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), theme::size::dialogRadius, theme::size::dialogRadius);
    painter.fillPath(shape, theme::color::darkDialog);
}

}  // namespace app
