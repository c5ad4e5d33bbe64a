#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace app::test {

// A home folder where no mind-map page can be written ("tmp" in it is a file), for as long as it lives.
class BlockedHome {
public:
    BlockedHome() : saved_(qgetenv("HOME")) {
        QFile blocker(QDir(home_.path()).filePath(QStringLiteral("tmp")));
        if (blocker.open(QIODevice::WriteOnly)) blocker.close();
        qputenv("HOME", home_.path().toUtf8());
    }
    ~BlockedHome() { qputenv("HOME", saved_); }
    BlockedHome(const BlockedHome&) = delete;
    BlockedHome& operator=(const BlockedHome&) = delete;

private:
    QTemporaryDir home_;
    QByteArray saved_;
};

}  // namespace app::test
