#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>

#include "bench/bench_account.h"
#include "platform/backend/backend_factory.h"
#include "platform/channels/messenger.h"
#include "plugins/preferences/preferences_plugin.h"

namespace norv::bench {

// What the note screen benches run in: a temporary folder holding the preferences file (answered by the
// real plug-in) and the embedded backend with the bench's account, all gone with it.
class NoteBenchWorkspace {
public:
    explicit NoteBenchWorkspace(const QString& schema)
        : preferences_(&norv::defaultMessenger(), temporary_.filePath(QStringLiteral("prefs.json"))),
          owner_(openBenchAccount(temporary_.path(), schema)) {}

    // The options every note bench takes: the note's size in kilobytes (1,024 by default) and the folder
    // of table declarations.
    static void addOptions(QCommandLineParser& parser) {
        parser.addHelpOption();
        parser.addOption({QStringLiteral("kilobytes"), QStringLiteral("Size of the note's text."),
                          QStringLiteral("count"), QStringLiteral("1024")});
        parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."),
                          QStringLiteral("dir"), norv::backend::installedSchemaFolder()});
    }
    static int kilobytes(const QCommandLineParser& parser) {
        return std::max(1, parser.value(QStringLiteral("kilobytes")).toInt());
    }
    static QString schema(const QCommandLineParser& parser) { return parser.value(QStringLiteral("schema")); }

    const QString& owner() const { return owner_; }

private:
    QTemporaryDir temporary_;
    norv::PreferencesPlugin preferences_;
    QString owner_;
};

}  // namespace norv::bench
