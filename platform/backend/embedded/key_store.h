#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

namespace norv::backend {

// Service keys of the embedded backend. None is built into the program: each comes from the environment
// variable of its name, else from a JSON file of name -> key that the user keeps in the data folder.
// An empty value counts as missing. Keys are never logged.
class KeyStore {
public:
    explicit KeyStore(QString keysFile);

    // The keys among `names` that are set; the file is read (off the calling thread) only when the
    // environment lacks some, and again on every call, so an edited file applies at once.
    QCoro::Task<QHash<QString, QString>> lookup(QStringList names) const;

private:
    QString keysFile_;
};

}  // namespace norv::backend
