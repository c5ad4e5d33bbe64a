/*
 * Builds the update offer in code: a word-wrapped message with the version filled in, above a row
 * of two buttons. Choosing the page button hands the stored URL to the desktop and accepts the
 * dialog; choosing the other rejects it without opening anything.
 */
#include "plugins/updater/update_offer_dialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norv {

UpdateOfferDialog::UpdateOfferDialog(const QString& version, const QUrl& page, QWidget* parent)
    : QDialog(parent), version_(version), page_(page) {
    setObjectName(QStringLiteral("updateOfferDialog"));
    setWindowTitle(QString::fromUtf8("업데이트"));
    setWindowModality(Qt::NonModal);
    // Accepting, rejecting or closing frees the dialog, so it has to be created with new, and
    // holders need a pointer that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* message =
        new QLabel(QString::fromUtf8("새 버전 %1을(를) 사용할 수 있습니다. 다운로드 페이지를 여시겠습니까?")
                       .arg(version),
                   this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);

    auto* open = new QPushButton(QString::fromUtf8("다운로드 페이지 열기"), this);
    open->setObjectName(QStringLiteral("openButton"));
    open->setDefault(true);
    auto* later = new QPushButton(QString::fromUtf8("나중에"), this);
    later->setObjectName(QStringLiteral("laterButton"));
    connect(open, &QPushButton::clicked, this, &UpdateOfferDialog::openPage);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(later);
    buttons->addWidget(open);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(buttons);
}

void UpdateOfferDialog::openPage() {
    if (!QDesktopServices::openUrl(page_))
        qWarning().noquote() << "Auto updater: the download page could not be opened:" << page_.toString();
    // Runs even after a failed open, so the offer closes either way.
    accept();
}

}  // namespace norv
