#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

namespace norv {

// Tells the user that a newer release exists and offers to open its download page. Non-modal: the user
// can keep working and answer later; it deletes itself when closed.
class UpdateOfferDialog : public QDialog {
    Q_OBJECT
public:
    UpdateOfferDialog(const QString& version, const QUrl& page, QWidget* parent = nullptr);

    const QString& version() const { return version_; }
    const QUrl& page() const { return page_; }

private:
    void openPage();

    QString version_;
    QUrl page_;
};

}  // namespace norv
