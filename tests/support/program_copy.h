#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

namespace norv::test {

// Copies the built program into `folder` with its table declarations and assets beside it, and writes an
// environment file there that keeps the program's backend in `backendFolder`. Gives the copy's path, or
// nothing when a step failed.
inline QString installProgramCopy(const QString& folder, const QString& backendFolder) {
    const QDir built(QCoreApplication::applicationDirPath());
    const QDir into(folder);
    const QString program = into.filePath(QStringLiteral("Norvendale"));
    if (!QFile::copy(built.filePath(QStringLiteral("Norvendale")), program)) return {};
    for (const QString& part : {QStringLiteral("schema"), QStringLiteral("assets")})
        if (!QFile::link(built.filePath(part), into.filePath(part))) return {};
    QFile env(into.filePath(QStringLiteral(".env")));
    if (!env.open(QIODevice::WriteOnly)) return {};
    env.write(QStringLiteral("SUPABASE_URL=embedded:%1\nSUPABASE_ANON_KEY=public-key\n"
                             "RELEASE_SITE_ORIGIN=https://release.example\n")
                  .arg(backendFolder)
                  .toUtf8());
    return program;
}

}  // namespace norv::test
