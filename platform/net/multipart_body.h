#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace norv {

// A multipart/form-data request body: text fields and files, in the order they were added.
class MultipartBody {
public:
    // A random boundary unless one is given (tests). A boundary that occurs in a part is replaced.
    explicit MultipartBody(QByteArray boundary = {});

    void addField(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& fileName, QByteArray data,
                 QByteArray contentType = QByteArrayLiteral("application/octet-stream"));

    const QByteArray& boundary() const { return boundary_; }
    // "multipart/form-data; boundary=<boundary>".
    QByteArray contentType() const;
    QByteArray toByteArray() const;

private:
    struct Part {
        QString name;
        QString fileName;
        bool isFile = false;
        QByteArray contentType;
        QByteArray data;
    };
    void keepBoundaryOutOf(const QByteArray& data);

    QByteArray boundary_;
    QList<Part> parts_;
};

}  // namespace norv
