#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

namespace norv::markdown {

// One image being fetched. Reports progress while bytes arrive, then finished once, with a null image when
// the fetch or the decoding failed.
class ImageReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A reply that fetches nothing until its owner lets it: its box shows `label` until then. A loader sets
    // it before handing the reply out; an empty label is a reply that loads.
    void setHeldLabel(const QString& label) { heldLabel_ = label; }
    const QString& heldLabel() const { return heldLabel_; }

signals:
    // `total` is -1 while the size is unknown.
    void progress(qint64 received, qint64 total);
    void finished(const QImage& image);

private:
    QString heldLabel_;
};

// Fetches the images of rendered Markdown; given by the caller, which decides where bytes come from.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    // A reply for `url`; the renderer takes ownership of it.
    virtual ImageReply* load(const QUrl& url) = 0;
};

}  // namespace norv::markdown
