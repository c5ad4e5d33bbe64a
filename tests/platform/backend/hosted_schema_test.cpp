// The hosted migrations (backend/hosted/migrations) applied to a PostgreSQL server of the test's own,
// checked against the table declarations the embedded engine builds from.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "tests/platform/backend/access_rule_cases.h"
#include "tests/platform/backend/storage_rule_cases.h"
#include "tests/support/qt_printers.h"
#include "tests/support/source_tree.h"

namespace {

const QString kSourceDir = norv::test::sourceDir();
// Fixed ids, so that they can be written into rows, tokens and expected output alike. Carol gets
// no profile: her id serves for attempts to write in a name that isn't the caller's.
const QString kAlice = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kBob = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString kCarol = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

// `out` is filled on failure too, with whatever was printed before the error, so read `ok` first.
// `error` stays empty on success.
struct SqlResult {
    bool ok = false;
    QString out;
    QString error;  // SQLSTATE of the first error, or psql's complaint
};

QString pgBinDir() {
    // The variable is read on each call. An empty value counts as unset, in which case the folder
    // used by Debian's packages of PostgreSQL 15 is taken.
    const QByteArray configured = qgetenv("NORV_PG_BIN");
    return configured.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin")
                                : QString::fromLocal8Bit(configured);
}

// initdb and postgres on a unix socket in a temporary folder. PostgreSQL refuses to run as root, so
// under root the server runs as the system's postgres user.
class PostgresServer {
public:
    // The destructor's body runs before the members are destroyed, so the data folder still exists
    // while pg_ctl uses it, and -w waits until the server is down before the folder is removed.
    // The immediate mode skips a clean shutdown, which is fine for data that is thrown away. A
    // server that did not get through start() is not stopped here.
    ~PostgresServer() {
        if (started_)
            runServerTool({QStringLiteral("pg_ctl"), QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                           QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }

    // Empty on success, else why no server could be started.
    QString start() {
        // The cheap checks come first. A missing binary is reported as a reason and not as a test
        // failure, so a machine without PostgreSQL skips these suites.
        if (!QFile::exists(pgBinDir() + QStringLiteral("/postgres")))
            return QStringLiteral("no PostgreSQL server binaries in %1 (set NORV_PG_BIN)").arg(pgBinDir());
        if (!dir_.isValid()) return QStringLiteral("no temporary folder");
        // The folder was created by root, so it has to change hands before initdb runs as postgres
        // and creates the data folder inside it. runAs_ is set after the chown succeeded; from
        // then on runServerTool switches user.
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user)
                return QStringLiteral(
                    "running as root and there is no unprivileged 'postgres' user to run the server");
            if (::chown(QFile::encodeName(dir_.path()).constData(), user->pw_uid, user->pw_gid) != 0)
                return QStringLiteral("cannot hand the temporary folder to the postgres user");
            runAs_ = QStringLiteral("postgres");
        }
        // -U makes norv the superuser, the role run() connects as, and a superuser is not bound by
        // row policies. The C locale sorts by bytes, so `order by` in a query agrees with a sorted
        // QStringList for plain ASCII names. Trust authentication means that psql needs no
        // password on the socket.
        QString error = runServerTool({QStringLiteral("initdb"), QStringLiteral("-D"), dataDir(),
                                       QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                                       QStringLiteral("norv"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                       QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
        if (!error.isEmpty()) return QStringLiteral("initdb failed: ") + error;
        // The socket goes into the temporary folder and the empty listen_addresses turns TCP off,
        // so several servers can run side by side without sharing a port. Turning fsync off trades
        // durability for speed. Logical publications need wal_level=logical, and the fixed time
        // zone keeps times with a zone from printing differently on another machine.
        const QString options = QStringLiteral(
                                    "-k %1 -c listen_addresses= -c fsync=off -c wal_level=logical "
                                    "-c timezone=UTC")
                                    .arg(dir_.path());
        // -w makes pg_ctl return once the server accepts connections, at most 30 seconds later.
        // That is below the 60 seconds runServerTool allows, so pg_ctl reports a slow start itself
        // before it would be killed. -l sends the server's output to a file, so the server does
        // not hold on to this process's pipes.
        error = runServerTool({QStringLiteral("pg_ctl"), QStringLiteral("-D"), dataDir(),
                               QStringLiteral("-o"), options, QStringLiteral("-l"),
                               dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                               QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("start")});
        if (!error.isEmpty()) return QStringLiteral("the server did not start: ") + error;
        started_ = true;
        return {};
    }

    // Each call starts a psql of its own and so a new session: roles, settings and an open
    // transaction don't carry over to the next call. -X ignores a user's psqlrc, -q drops command
    // tags, and -At prints bare rows with '|' between columns, which is the form the expected
    // values are written in. ON_ERROR_STOP makes the first failing statement end the script with a
    // non-zero exit code.
    SqlResult run(const QString& sql) const {
        QProcess psql;
        psql.start(
            pgBinDir() + QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-v"), QStringLiteral("VERBOSITY=sqlstate"),
             QStringLiteral("-h"), dir_.path(), QStringLiteral("-U"), QStringLiteral("norv"),
             QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-f"), QStringLiteral("-")});
        psql.write(sql.toUtf8());
        // psql reads its script from standard input until the end; without closing the channel it
        // would wait for more until the timeout.
        psql.closeWriteChannel();
        SqlResult result;
        // The second wait collects the killed process, since a QProcess should not be destroyed
        // while its program still runs.
        if (!psql.waitForFinished(20000)) {
            psql.kill();
            psql.waitForFinished();
            result.error = QStringLiteral("psql timed out");
            return result;
        }
        // Trimming removes the final newline, so a statement that returns no rows gives an empty
        // string. The policy cases use that to say that nothing was returned or changed.
        result.out = QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
        const QString err = QString::fromUtf8(psql.readAllStandardError());
        result.ok = psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
        if (!result.ok) {
            // VERBOSITY=sqlstate reduces an error to its code, so "ERROR:  42501" on the error
            // channel gives "42501". When no code is found, as with a failed connection, the whole
            // message is kept so that the failure can still be read.
            const QRegularExpressionMatch code =
                QRegularExpression(QStringLiteral("ERROR:\\s+([0-9A-Z]{5})")).match(err);
            result.error = code.hasMatch() ? code.captured(1) : err.trimmed();
        }
        return result;
    }

    // Runs `sql` in a transaction as `role` with the claims a user token of `userId` carries.
    SqlResult runAs(const QString& role, const QString& userId, const QString& sql) const {
        // For a signed-in user the claims read {"role":"authenticated","sub":"<id>"}. With an
        // empty user id the sub part is left out, so the token names no user.
        QString claims = QStringLiteral("{\"role\":\"%1\"").arg(role);
        if (!userId.isEmpty()) claims += QStringLiteral(",\"sub\":\"%1\"").arg(userId);
        claims += QLatin1Char('}');
        // `set local` ends with the transaction. When `sql` fails, psql stops before the commit
        // and its connection closes, which rolls everything back; when it succeeds, its rows are
        // committed and later calls see them. The three values are filled in by one arg call, so a
        // percent sign with a digit inside `sql` is not taken for a placeholder.
        return run(
            QStringLiteral("begin;\nset local role %1;\nset local request.jwt.claims = '%2';\n%3;\ncommit;\n")
                .arg(role, claims, sql));
    }

    // As the signed-in user `userId`, or with the anonymous key when it is empty.
    SqlResult runAsUser(const QString& userId, const QString& sql) const {
        return userId.isEmpty() ? runAs(QStringLiteral("anon"), QString(), sql)
                                : runAs(QStringLiteral("authenticated"), userId, sql);
    }

private:
    QString dataDir() const { return dir_.filePath(QStringLiteral("data")); }

    // Gives an empty string on success, else what the tool printed or that it timed out; start()
    // passes that text on as its reason. The first entry of `command` is the bare name of the tool
    // and is turned into a path in the server's bin folder.
    QString runServerTool(const QStringList& command) const {
        QProcess process;
        QStringList arguments = command;
        arguments[0] = pgBinDir() + QLatin1Char('/') + command.first();
        if (runAs_.isEmpty()) {
            process.start(arguments.takeFirst(), arguments);
        } else {
            // runuser switches to the other user for this one command. The "--" ends runuser's own
            // options; without it, it could take the tool's -D for one of its own.
            process.start(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), runAs_, QStringLiteral("--")} + arguments);
        }
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return QStringLiteral("%1 timed out").arg(command.first());
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput())
                .trimmed();
        return {};
    }

    // Holds the data folder, the socket and the server log, and is removed with this object. The
    // path is kept short because the name of a unix socket has a limit of roughly a hundred bytes,
    // and a longer one would keep the server from starting.
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/norv-pg-XXXXXX")};
    // Empty means that the tools run directly as the current user.
    QString runAs_;
    bool started_ = false;
};

QString readFile(const QString& path) {
    QFile file(path);
    // A file that can't be opened gives the same empty string as an empty file, and empty SQL runs
    // without an error. A caller who depends on the file has to check the text, as the tests that
    // run a single migration do.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Reads the JSON files directly in the schema folder, in name order. Subfolders are not entered,
// so the bucket declaration under storage does not turn up as a table. A file that does not hold a
// JSON object comes out as an empty object.
QList<QJsonObject> declarations() {
    QList<QJsonObject> all;
    const QDir dir(kSourceDir + QStringLiteral("/backend/schema"));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        all.append(QJsonDocument::fromJson(readFile(dir.filePath(name)).toUtf8()).object());
    return all;
}

// A declaration is a table unless it has a "view" entry; declaredViews() takes the rest, so the
// two lists together cover all declarations.
QList<QJsonObject> declaredTables() {
    QList<QJsonObject> tables;
    for (const QJsonObject& declaration : declarations())
        if (!declaration.contains(QStringLiteral("view"))) tables.append(declaration);
    return tables;
}

QList<QJsonObject> declaredViews() {
    QList<QJsonObject> views;
    for (const QJsonObject& declaration : declarations())
        if (declaration.contains(QStringLiteral("view"))) views.append(declaration);
    return views;
}

// Compares the type as the declaration spells it, before postgresType translates it, so ask for
// "vector" and not for "extensions.vector".
bool hasColumnOfType(const QJsonObject& table, const QString& type) {
    for (const QJsonValue& column : table.value(QStringLiteral("columns")).toArray())
        if (column.toObject().value(QStringLiteral("type")).toString() == type) return true;
    return false;
}

// Migrations that create the pgvector extension, which hosted projects provide and Debian's PostgreSQL
// packages lack.
bool needsVectorExtension(const QString& sql) {
    // Matches the exact wording in the migration. A migration that creates the extension in other
    // words would not be recognised and would fail on a server without pgvector instead of being
    // left out.
    return sql.contains(QStringLiteral("create extension if not exists vector"));
}

// A missing "private" entry counts as false. Tables with such a column are expected to stay out of
// the realtime publication.
bool hasPrivateColumn(const QJsonObject& table) {
    for (const QJsonValue& column : table.value(QStringLiteral("columns")).toArray())
        if (column.toObject().value(QStringLiteral("private")).toBool()) return true;
    return false;
}

// Translates a declared type into the spelling format_type prints. Types that are not listed pass
// through unchanged. The vector type keeps its schema because format_type adds the schema to a
// type that is not on the search path.
QString postgresType(const QString& declared) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("int4"), QStringLiteral("integer")},
        {QStringLiteral("int8"), QStringLiteral("bigint")},
        {QStringLiteral("float8"), QStringLiteral("double precision")},
        {QStringLiteral("bool"), QStringLiteral("boolean")},
        {QStringLiteral("timestamptz"), QStringLiteral("timestamp with time zone")},
        {QStringLiteral("timestamp"), QStringLiteral("timestamp without time zone")},
        {QStringLiteral("int8[]"), QStringLiteral("bigint[]")},
        {QStringLiteral("vector"), QStringLiteral("extensions.vector")},
    };
    return names.value(declared, declared);
}

// The declared default as PostgreSQL prints it, without the type cast it adds to literals.
QString declaredDefault(const QJsonObject& column) {
    // A JSON default is written compactly and quoted, so a declared {"a": 1} gives '{"a":1}' with
    // its quotes. Other defaults are SQL text and are taken as they stand. A column with neither
    // gives an empty string, which matches the empty text the catalog queries put in place of a
    // missing default.
    if (column.contains(QStringLiteral("default_json"))) {
        const QJsonValue value = column.value(QStringLiteral("default_json"));
        const QByteArray text = value.isObject()
                                    ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        return QStringLiteral("'%1'").arg(QString::fromUtf8(text));
    }
    return column.value(QStringLiteral("default")).toString();
}

QString withoutCast(QString expression) {
    // Anchored at the end, so just the outermost cast goes: '{}'::jsonb becomes '{}' and
    // '{}'::bigint[] becomes '{}' as well, while now() stays as it is. The space in the pattern is
    // needed for names such as "timestamp without time zone".
    static const QRegularExpression cast(QStringLiteral("::[a-z ]+(\\[\\])?$"));
    return expression.remove(cast);
}

// The relation that stores a table's rows: the users view reads from private.users.
QString storageRelation(const QString& table) {
    // The result is an SQL expression to be spliced into a query, not a name. to_regclass gives
    // null for a relation that does not exist, so coalesce moves on to the public schema; the cast
    // to regclass raises an error when the table is not there either. For users, where both
    // relations exist, the private one is chosen.
    return QStringLiteral("coalesce(to_regclass('private.%1'), 'public.%1'::regclass)").arg(table);
}

// One server serves all tests of a suite, so rows that a test commits stay for the tests after it.
// A suite of a derived fixture runs the set-up again and gets a new server, but the static members
// below are the same variables for all these suites, which works because suites run one after the
// other.
class HostedSchemaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<PostgresServer>();
        skipReason_ = server_->start();
        if (!skipReason_.isEmpty()) return;
        // The bootstrap script comes first and runs once; the migrations follow in name order,
        // twice. With migrations A and B the list is bootstrap, A, B, A, B. The zero-padded
        // numbers at the front of the file names make name order the same as number order.
        QStringList files{kSourceDir + QStringLiteral("/tests/platform/backend/hosted_bootstrap.sql")};
        const QDir migrations(kSourceDir + QStringLiteral("/backend/hosted/migrations"));
        const QStringList names = migrations.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
        migrationCount_ = names.size();
        // Asks whether the extension could be installed, not whether it is, since no migration has
        // run yet. The answer decides which migrations are applied and, through tables(), which
        // tables are compared.
        vectorAvailable_ =
            server_->run(QStringLiteral("select count(*) from pg_available_extensions where name = 'vector'"))
                .out == QLatin1String("1");
        // The second pass shows that the migrations can run again over an existing database.
        for (int pass = 0; pass < 2; ++pass)
            for (const QString& name : names) files.append(migrations.filePath(name));
        for (const QString& file : files) {
            const QString sql = readFile(file);
            // Such a migration comes up once per pass; the check keeps its name from being listed
            // twice.
            if (!vectorAvailable_ && needsVectorExtension(sql)) {
                if (!skipped_.contains(QFileInfo(file).fileName()))
                    skipped_.append(QFileInfo(file).fileName());
                continue;
            }
            // The setting silences notices such as "already exists, skipping", which the second
            // pass would bring. It works because it is sent in the same session as the migration.
            const SqlResult result =
                server_->run(QStringLiteral("set client_min_messages = warning;\n") + sql);
            // Later migrations build on earlier ones, so the first error ends the set-up. Tests
            // then fail in SetUp with the file's name and the SQLSTATE instead of with errors that
            // follow from it.
            if (!result.ok) {
                applyError_ = QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), result.error);
                return;
            }
        }
    }
    // Destroys the server object, which stops the server and removes its folder before another
    // suite starts its own.
    static void TearDownTestSuite() { server_.reset(); }

    // No server skips a test, whereas a migration that failed to apply makes it fail. The check on
    // the count catches an empty or moved migrations folder, where nothing would have been applied
    // and nothing would have reported an error.
    void SetUp() override {
        if (!skipReason_.isEmpty())
            GTEST_SKIP() << "no local PostgreSQL server: " << skipReason_.toStdString();
        ASSERT_TRUE(applyError_.isEmpty()) << applyError_.toStdString();
        ASSERT_GT(migrationCount_, 0);
        if (!skipped_.isEmpty())
            std::printf(
                "note: the local PostgreSQL server has no pgvector extension: %s not applied, and the "
                "tables with vector columns are not compared\n",
                qPrintable(skipped_.join(QStringLiteral(", "))));
    }

    // The suite's set-up, then `sql` run as the database's owner, past the policies.
    void setUpWithRows(const QString& sql) {
        // The qualified name bypasses virtual dispatch. Fixtures that seed rows call this function
        // from their own SetUp, so a plain SetUp() would call back into them without end.
        HostedSchemaTest::SetUp();
        // GTEST_SKIP and a failed ASSERT return from the function they stand in, not from its
        // caller. Without this line the rows would be sent to a server that isn't running or to a
        // half-built schema.
        if (IsSkipped() || HasFatalFailure()) return;
        const SqlResult seeded = server_->run(sql);
        ASSERT_TRUE(seeded.ok) << seeded.error.toStdString();
    }

    // The declared tables the migrations applied here made: those with vector columns only when the
    // server has pgvector.
    static QList<QJsonObject> tables() {
        // A table with a vector column is made by a migration that needs pgvector, so comparing it
        // on a server without the extension would report a difference that the schema does not
        // have.
        QList<QJsonObject> out;
        for (const QJsonObject& table : declaredTables())
            if (vectorAvailable_ || !hasColumnOfType(table, QStringLiteral("vector"))) out.append(table);
        return out;
    }

    static QString query(const QString& sql) {
        // Runs as the superuser, past the policies. The failure is an EXPECT because ASSERT can't
        // be used in a function that returns a value; the test carries on with whatever was
        // printed, mostly an empty string, and the message holds the query.
        const SqlResult result = server_->run(sql);
        EXPECT_TRUE(result.ok) << sql.toStdString() << ": " << result.error.toStdString();
        return result.out;
    }
    // One entry per row the query gives about `table`'s storage relation (`%1` in `sql`).
    static QStringList relationRows(const QString& sql, const QString& table) {
        // Empty parts are dropped because splitting an empty string would give a list with one
        // empty entry, and a table without indexes would then seem to have one.
        return query(sql.arg(storageRelation(table))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The object exists even when start() failed, so a set pointer does not mean a running server;
    // an empty skipReason_ does.
    static inline std::unique_ptr<PostgresServer> server_;
    static inline QString skipReason_;
    static inline QString applyError_;
    static inline int migrationCount_ = 0;
    static inline bool vectorAvailable_ = false;
    static inline QStringList skipped_;
};

TEST_F(HostedSchemaTest, ColumnsMatchTheDeclaration) {
    const QList<QJsonObject> tables = this->tables();
    // A lower bound, so that a wrong folder or unreadable declarations can't make the loop pass by
    // comparing nothing.
    ASSERT_GE(tables.size(), 9);
    for (const QJsonObject& table : tables) {
        const QString name = table.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        // What the REST interface shows (name, type, column order), then how the rows are stored; a
        // view's own defaults count too, since inserts through it start from them.
        const QStringList shown =
            query(QStringLiteral(
                      "select a.attname || '|' || format_type(a.atttypid, a.atttypmod) || '|' || "
                      "coalesce(pg_get_expr(d.adbin, d.adrelid), '') from pg_attribute a "
                      "left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum "
                      "where a.attrelid = 'public.%1'::regclass and a.attnum > 0 and not a.attisdropped "
                      "order by a.attnum")
                      .arg(name))
                .split(QLatin1Char('\n'));
        // Here a row reads name|type|notnull|default, with the not-null flag added to the three
        // parts shown above. Dropped columns keep an entry in pg_attribute with attisdropped set,
        // and system columns have numbers below 1; both are filtered out. For a plain table the
        // two queries read the same relation, for users a view and its storage table.
        const QStringList stored =
            query(QStringLiteral(
                      "select a.attname || '|' || format_type(a.atttypid, a.atttypmod) || '|' || "
                      "a.attnotnull || '|' || coalesce(pg_get_expr(d.adbin, d.adrelid), '') "
                      "from pg_attribute a left join pg_attrdef d on d.adrelid = a.attrelid and "
                      "d.adnum = a.attnum where a.attrelid = %1 and a.attnum > 0 and not a.attisdropped "
                      "order by a.attnum")
                      .arg(storageRelation(name)))
                .split(QLatin1Char('\n'));
        const QJsonArray columns = table.value(QStringLiteral("columns")).toArray();
        // Both lists are indexed with the position of the declared column, so the sizes must agree
        // first. Comparing by position also means that the columns must stand in the declared
        // order.
        ASSERT_EQ(shown.size(), columns.size());
        ASSERT_EQ(stored.size(), columns.size());
        for (int i = 0; i < columns.size(); ++i) {
            const QJsonObject column = columns.at(i).toObject();
            const QString columnName = column.value(QStringLiteral("name")).toString();
            SCOPED_TRACE(columnName.toStdString());
            const QStringList view = shown.at(i).split(QLatin1Char('|'));
            const QStringList row = stored.at(i).split(QLatin1Char('|'));
            const QString type = postgresType(column.value(QStringLiteral("type")).toString());
            // A column without a "nullable" entry may be null; it is required when the declaration
            // says false.
            const bool notNull = !column.value(QStringLiteral("nullable")).toBool(true);
            const QString defaultValue = declaredDefault(column);
            EXPECT_EQ(view.at(0), columnName);
            EXPECT_EQ(view.at(1), type);
            EXPECT_EQ(withoutCast(view.at(2)), defaultValue);
            EXPECT_EQ(row.at(0), columnName);
            EXPECT_EQ(row.at(1), type);
            // Joined to text with ||, a boolean prints as "true" or "false". Selected on its own,
            // psql prints it as "t" or "f", which is why the policy cases expect "f" for returning
            // is_completed.
            EXPECT_EQ(row.at(2), notNull ? QStringLiteral("true") : QStringLiteral("false"));
            EXPECT_EQ(withoutCast(row.at(3)), defaultValue);
        }
    }
}

TEST_F(HostedSchemaTest, KeysMatchTheDeclaration) {
    // PostgreSQL stores the delete action of a foreign key as a single letter; these are the words
    // the declarations use for it.
    const QHash<QString, QString> onDelete = {{QStringLiteral("a"), QStringLiteral("no action")},
                                              {QStringLiteral("r"), QStringLiteral("restrict")},
                                              {QStringLiteral("c"), QStringLiteral("cascade")},
                                              {QStringLiteral("n"), QStringLiteral("set null")}};
    for (const QJsonObject& table : tables()) {
        const QString name = table.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        QSet<QString> expected;
        QStringList key;
        for (const QJsonValue& column : table.value(QStringLiteral("primary_key")).toArray())
            key << column.toString();
        // The column order inside a key counts: a primary key over a and b is "p:a,b", not
        // "p:b,a". The order among keys does not, as both sides are sets.
        expected << QStringLiteral("p:") + key.join(QLatin1Char(','));
        for (const QJsonValue& group : table.value(QStringLiteral("unique")).toArray()) {
            QStringList columns;
            for (const QJsonValue& column : group.toArray()) columns << column.toString();
            expected << QStringLiteral("u:") + columns.join(QLatin1Char(','));
        }
        for (const QJsonValue& value : table.value(QStringLiteral("columns")).toArray()) {
            const QJsonObject column = value.toObject();
            // A column that refers to id of table t with a cascade gives "f:column>t.id cascade".
            // Without an "on_delete" entry the action is "no action", which is also PostgreSQL's
            // default.
            if (!column.contains(QStringLiteral("references"))) continue;
            const QJsonObject target = column.value(QStringLiteral("references")).toObject();
            expected
                << QStringLiteral("f:%1>%2.%3 %4")
                       .arg(column.value(QStringLiteral("name")).toString(),
                            target.value(QStringLiteral("table")).toString(),
                            target.value(QStringLiteral("column")).toString(),
                            target.value(QStringLiteral("on_delete")).toString(QStringLiteral("no action")));
        }
        // Rows read kind|columns|target|action. conkey holds column numbers, and `with ordinality`
        // keeps their order in the key, which a plain join would lose. The target takes the first
        // column of the key alone, since a declared reference belongs to a single column. It is
        // named without its schema, so a reference to private.users prints as users, as declared.
        const QStringList rows = relationRows(
            QStringLiteral(
                "select c.contype::text || '|' || (select string_agg(a.attname, ',' order by k.n) from "
                "unnest(c.conkey) with ordinality k(num, n) join pg_attribute a on a.attrelid = "
                "c.conrelid "
                "and a.attnum = k.num) || '|' || coalesce((select t.relname || '.' || a.attname from "
                "pg_class t "
                "join pg_attribute a on a.attrelid = t.oid and a.attnum = c.confkey[1] where t.oid = "
                "c.confrelid), '') || '|' || c.confdeltype::text from pg_constraint c where c.conrelid "
                "= %1 and "
                "c.contype in ('p', 'u', 'f')"),
            name);
        QSet<QString> actual;
        for (const QString& row : rows) {
            const QStringList parts = row.split(QLatin1Char('|'));
            // A key that isn't a foreign key has an empty target and a blank action, as in
            // "p|id||", and still splits into four parts. The check comes before the parts are
            // indexed.
            ASSERT_EQ(parts.size(), 4) << row.toStdString();
            if (parts[0] == QLatin1String("f")) {
                // The row f|creator_id|users.id|c becomes "f:creator_id>users.id cascade". A
                // letter that is not in the map is kept as it is, so the mismatch shows it.
                actual << QStringLiteral("f:%1>%2 %3")
                              .arg(parts[1], parts[2], onDelete.value(parts[3], parts[3]));
            } else {
                actual << parts[0] + QLatin1Char(':') + parts[1];
            }
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(HostedSchemaTest, IndexesMatchTheDeclaration) {
    for (const QJsonObject& table : tables()) {
        const QString name = table.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        QSet<QString> expected;
        for (const QJsonValue& group : table.value(QStringLiteral("indexes")).toArray()) {
            QStringList columns;
            for (const QJsonValue& column : group.toArray()) columns << column.toString();
            // Both the name and the columns of an index are fixed: for columns a and b of table t
            // the entry is "t_a_b_idx|a,b". An index with the right columns under another name
            // fails, and so does one whose columns stand in another order.
            expected << name + QLatin1Char('_') + columns.join(QLatin1Char('_')) + QStringLiteral("_idx|") +
                            columns.join(QLatin1Char(','));
        }
        // Indexes of their own, not the ones behind keys and unique groups.
        const QStringList rows = relationRows(
            QStringLiteral("select c.relname || '|' || (select string_agg(a.attname, ',' order by k.n) from "
                           "unnest(i.indkey::int2[]) with ordinality k(num, n) join pg_attribute a on "
                           "a.attrelid = i.indrelid and a.attnum = k.num) from pg_index i join pg_class c on "
                           "c.oid = i.indexrelid where i.indrelid = %1 and not exists (select 1 from "
                           "pg_constraint x where x.conindid = i.indexrelid)"),
            name);
        // Compared as sets in both directions, so an index that exists but is not declared is
        // reported as well as a declared one that is absent.
        EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()), expected);
    }
}

// A cascade or a policy that follows a foreign key reads the rows that name a row through an index.
TEST_F(HostedSchemaTest, EveryForeignKeyHasAnIndexThatLeadsWithIt) {
    // Lists the foreign keys that no index starts with, as table.column, and expects an empty
    // list. The two subscripts differ because indkey counts from 0 while conkey, an ordinary
    // array, counts from 1; both name the first column. An index that has the column in a later
    // place does not count, since a lookup by that column alone can't use it well.
    EXPECT_EQ(query(QStringLiteral(
                  "select coalesce(string_agg(c.conrelid::regclass || '.' || a.attname, ',' order by 1), '') "
                  "from pg_constraint c join pg_attribute a on a.attrelid = c.conrelid and a.attnum = "
                  "c.conkey[1] join pg_namespace n on n.oid = (select relnamespace from pg_class where oid = "
                  "c.conrelid) where c.contype = 'f' and n.nspname in ('public', 'private') and not exists "
                  "(select 1 from pg_index i where i.indrelid = c.conrelid and i.indkey[0] = c.conkey[1])")),
              QString());
}

// The columns an update may change: private.limit_update_columns gets each table's update_columns as pairs of
// a condition and a column list ('*': every column).
TEST_F(HostedSchemaTest, UpdateColumnLimitsMatchTheDeclaration) {
    QStringList expected;
    for (const QJsonObject& table : tables()) {
        const QJsonArray limits = table.value(QStringLiteral("update_columns")).toArray();
        if (limits.isEmpty()) continue;
        QStringList arguments;
        for (const QJsonValue& value : limits) {
            const QJsonObject limit = value.toObject();
            QStringList columns;
            for (const QJsonValue& column : limit.value(QStringLiteral("columns")).toArray())
                columns << column.toString();
            // Conditions and column lists alternate, in declared order. A table t with condition w
            // and columns a and b gives "t|w|a,b"; an empty column list is written as "*".
            arguments << limit.value(QStringLiteral("when")).toString()
                      << (columns.isEmpty() ? QStringLiteral("*") : columns.join(u','));
        }
        expected << table.value(QStringLiteral("name")).toString() + u'|' + arguments.join(u'|');
    }
    // Without a declared limit both sides could be empty and the test would show nothing.
    ASSERT_FALSE(expected.isEmpty());
    expected.sort();
    // A trigger's arguments are stored as bytes with a zero byte after each. The escape encoding
    // writes that byte as \000, so the text is split there, joined with '|' and freed of the
    // separator left at the end: a\000b\000 becomes a|b. This reads what the trigger was really
    // created with, so a migration that lists other columns than the declaration fails here.
    EXPECT_EQ(
        query(QStringLiteral(
            "select string_agg(c.relname || '|' || rtrim(array_to_string(string_to_array(encode(t.tgargs, "
            "'escape'), '\\000'), '|'), '|'), chr(10) order by c.relname) from pg_trigger t join pg_class c "
            "on c.oid = t.tgrelid where t.tgname = 'limit_update_columns'")),
        expected.join(u'\n'));
}

TEST_F(HostedSchemaTest, RealtimePublishesEveryTableWithoutPrivateColumns) {
    QStringList expected;
    // The expected list is complete, so a published table that has a private column fails the
    // comparison as well as an ordinary table that was left out.
    for (const QJsonObject& table : tables())
        if (!hasPrivateColumn(table)) expected << table.value(QStringLiteral("name")).toString();
    expected.sort();
    EXPECT_EQ(query(QStringLiteral(
                  "select string_agg(tablename, ',' order by tablename) from pg_publication_tables "
                  "where pubname = 'supabase_realtime' and schemaname = 'public'")),
              expected.join(QLatin1Char(',')));
    // Deletes must carry the columns streams filter on.
    EXPECT_EQ(
        query(QStringLiteral("select count(*) from pg_publication_tables p join pg_class c on c.relname = "
                             "p.tablename join pg_namespace n on n.oid = c.relnamespace and n.nspname = "
                             "p.schemaname where p.pubname = 'supabase_realtime' and c.relreplident <> 'f'")),
        QStringLiteral("0"));
}

TEST_F(HostedSchemaTest, ViewsShowTheirBaseTableToTheCaller) {
    const QList<QJsonObject> views = declaredViews();
    ASSERT_FALSE(views.isEmpty());
    for (const QJsonObject& view : views) {
        const QString name = view.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        const QString base =
            view.value(QStringLiteral("view")).toObject().value(QStringLiteral("from")).toString();
        // The view's columns are expected to be those of its base table, in the same order and
        // with the same types, so a column added to the table has to be added to the view too.
        QStringList expected;
        for (const QJsonObject& table : declaredTables()) {
            if (table.value(QStringLiteral("name")).toString() != base) continue;
            for (const QJsonValue& value : table.value(QStringLiteral("columns")).toArray()) {
                const QJsonObject column = value.toObject();
                expected << column.value(QStringLiteral("name")).toString() + QLatin1Char('|') +
                                postgresType(column.value(QStringLiteral("type")).toString());
            }
        }
        // A base name that matches no declared table would leave the list empty; the message then
        // names the base instead of showing a confusing difference.
        ASSERT_FALSE(expected.isEmpty()) << "no declared base table " << base.toStdString();
        EXPECT_EQ(
            query(QStringLiteral("select a.attname || '|' || format_type(a.atttypid, a.atttypmod) from "
                                 "pg_attribute a where a.attrelid = 'public.%1'::regclass and a.attnum > 0 "
                                 "order by a.attnum")
                      .arg(name)),
            expected.join(QLatin1Char('\n')));
        // The base table's policies apply to the caller, not to the view's owner.
        EXPECT_EQ(
            query(QStringLiteral("select c.relkind::text || '|' || array_to_string(c.reloptions, ',') from "
                                 "pg_class c where c.oid = 'public.%1'::regclass")
                      .arg(name)),
            QStringLiteral("v|security_invoker=true"));
    }
}

// The cases form one script: a statement that succeeds is committed and the ones after it build on
// its rows. Moving, adding or removing a case can change what later ones return. The users are
// this test's own and are deleted at the end, because other tests of the suite count rows in the
// same database.
TEST_F(HostedSchemaTest, CalendarRowsFollowCreatorsPartnersFollowersAndCollaborators) {
    const QString c = QStringLiteral("c0c0c0c0-0000-4000-8000-00000000000c");
    const QString d = QStringLiteral("d0d0d0d0-0000-4000-8000-00000000000d");
    const QString e = QStringLiteral("e0e0e0e0-0000-4000-8000-00000000000e");
    const QString appointment = QStringLiteral("66666666-0000-4000-8000-000000000001");
    const QString project = QStringLiteral("77777777-0000-4000-8000-000000000001");
    // Written as the superuser, since a user could create no profile but their own. The conflict
    // clause lets the statement pass when the rows are already there.
    ASSERT_TRUE(server_
                    ->run(QStringLiteral("insert into private.users (id, user_name) values ('%1', 'c'), "
                                         "('%2', 'd'), ('%3', 'e') on conflict do nothing")
                              .arg(c, d, e))
                    .ok);
    struct Case {
        QString user;
        QString sql;
        QString expected;
    };
    // The first start time prints as 09:00:00 although it was sent with +09:00: the column holds
    // times without a zone, so the offset is dropped and not converted. e sees no appointment
    // until e follows d, who is a partner in it. A write the policies filter out returns no rows
    // and no error, hence the empty results for d's update and delete. projects_with_user lists
    // the project for collaborator d but not for its creator c.
    const QList<Case> cases = {
        // an appointment: its creator writes it; partners and followers of a partner read it
        {c,
         QStringLiteral(
             "insert into appointments (id, creator_id, partner_id, title, color, created_at, "
             "start_time, end_time, google_event_id) values ('%1', '%2', array['%2', '%3'], 'a', "
             "'#2196f3', '2026-01-01T08:00:00', '2026-01-02T09:00:00+09:00', '2026-01-02T10:00:00', "
             "'ev1') returning start_time")
             .arg(appointment, c, d),
         QStringLiteral("2026-01-02 09:00:00")},
        {c,
         QStringLiteral(
             "insert into appointments (creator_id, partner_id, title, color, created_at, start_time, "
             "end_time, google_event_id) values ('%1', array['%1'], 'b', '#2196f3', now(), now(), "
             "now(), 'ev1')")
             .arg(c),
         QStringLiteral("ERROR 23505")},
        {d,
         QStringLiteral(
             "insert into appointments (creator_id, partner_id, title, color, created_at, start_time, "
             "end_time) values ('%1', array['%2'], 'x', '#000000', now(), now(), now())")
             .arg(c, d),
         QStringLiteral("ERROR 42501")},
        {d, QStringLiteral("select title from appointments"), QStringLiteral("a")},
        {e, QStringLiteral("select count(*) from appointments"), QStringLiteral("0")},
        {e,
         QStringLiteral("insert into user_follows (follower_id, following_id) values ('%1', '%2')").arg(e, d),
         QString()},
        {e, QStringLiteral("select title from appointments"), QStringLiteral("a")},
        {d, QStringLiteral("update appointments set title = 'taken' returning id"), QString()},
        {d, QStringLiteral("delete from appointments returning id"), QString()},
        {c, QStringLiteral("update appointments set title = 'moved' returning title"),
         QStringLiteral("moved")},
        // a project: creator and collaborators read and write it and its to-dos; only the creator deletes it
        {c,
         QStringLiteral(
             "insert into projects (id, title, creator_id, collaborators, created_at) values ('%1', "
             "'p', '%2', array['%3'], now()) returning is_completed")
             .arg(project, c, d),
         QStringLiteral("f")},
        {e, QStringLiteral("select count(*) from projects"), QStringLiteral("0")},
        {d, QStringLiteral("select title from projects_with_user"), QStringLiteral("p")},
        {c, QStringLiteral("select count(*) from projects_with_user"), QStringLiteral("0")},
        {d,
         QStringLiteral(
             "insert into project_todos (project_id, content, created_at) values ('%1', 't', now()) "
             "returning is_completed")
             .arg(project),
         QStringLiteral("f")},
        {e,
         QStringLiteral(
             "insert into project_todos (project_id, content, created_at) values ('%1', 'x', now())")
             .arg(project),
         QStringLiteral("ERROR 42501")},
        {e, QStringLiteral("select count(*) from project_todos"), QStringLiteral("0")},
        {d, QStringLiteral("update projects set is_completed = true returning title"), QStringLiteral("p")},
        {d, QStringLiteral("delete from projects returning id"), QString()},
        {c, QStringLiteral("select content from project_todos"), QStringLiteral("t")},
        {c, QStringLiteral("delete from projects returning title"), QStringLiteral("p")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.user + QStringLiteral(": ") + k.sql).toStdString());
        const SqlResult result = server_->runAs(QStringLiteral("authenticated"), k.user, k.sql);
        // Folds both kinds of result into one text, so a case can expect rows or "ERROR
        // <sqlstate>" in the same field.
        EXPECT_EQ(result.ok ? result.out : QStringLiteral("ERROR ") + result.error, k.expected);
    }
    // The to-dos went with their project.
    EXPECT_EQ(
        query(QStringLiteral("select count(*) from project_todos where project_id = '%1'").arg(project)),
        QStringLiteral("0"));
    // The other cases of this suite count users and follows.
    EXPECT_TRUE(
        server_->run(QStringLiteral("delete from private.users where id in ('%1', '%2', '%3')").arg(c, d, e))
            .ok);
}

TEST_F(HostedSchemaTest, BucketsMatchTheDeclaration) {
    const QJsonArray buckets =
        QJsonDocument::fromJson(
            readFile(kSourceDir + QStringLiteral("/backend/schema/storage/buckets.json")).toUtf8())
            .object()
            .value(QStringLiteral("buckets"))
            .toArray();
    // An entry reads name|public|limit|types: a public bucket b limited to 1000 bytes with two
    // types gives "b|true|1000|x/y,x/z". The types are joined in declared order, so their order
    // counts.
    QStringList expected;
    for (const QJsonValue& value : buckets) {
        const QJsonObject bucket = value.toObject();
        QStringList types;
        for (const QJsonValue& type : bucket.value(QStringLiteral("allowed_mime_types")).toArray())
            types << type.toString();
        // A bucket without a numeric limit gives an empty part, which matches the coalesce over
        // null in the query. toInteger keeps large limits as whole digits, where formatting a
        // double could give an exponent.
        const QJsonValue limit = bucket.value(QStringLiteral("file_size_limit"));
        expected << bucket.value(QStringLiteral("name")).toString() + QLatin1Char('|') +
                        (bucket.value(QStringLiteral("public")).toBool() ? QStringLiteral("true")
                                                                         : QStringLiteral("false")) +
                        QLatin1Char('|') +
                        (limit.isDouble() ? QString::number(limit.toInteger()) : QString()) +
                        QLatin1Char('|') + types.join(QLatin1Char(','));
    }
    // Matches the query's sort with collate "C", which compares bytes; with another collation,
    // names with hyphens and underscores could come out in a different order.
    expected.sort();
    ASSERT_FALSE(expected.isEmpty());
    // The limits hold at the storage service, which reads them from the bucket's row.
    EXPECT_EQ(
        query(QStringLiteral("select id || '|' || public || '|' || coalesce(file_size_limit::text, '') || "
                             "'|' || coalesce(array_to_string(allowed_mime_types, ','), '') from "
                             "storage.buckets order by id collate \"C\"")),
        expected.join(QLatin1Char('\n')));
}

// Two signed-in users and the anonymous key, one statement after the other against one database.
struct PolicyCase {
    const char* who;  // "alice", "bob" or "anon"
    QString sql;
    QString expected;  // output rows joined by newlines, or "ERROR <sqlstate>"
};

// Like the calendar cases, these run in order against one database: accepted statements are
// committed and set the scene for those that follow. Counts such as "2" messages or "1" follow are
// the running total at that point, so a new case belongs where it does not disturb the ones after
// it. Rows from other tests would disturb them too.
TEST_F(HostedSchemaTest, RowPoliciesHoldForTwoSignedInUsers) {
    // note1 is shared and note2 private, and the likes go to note1. Its count is traced through
    // the list: 1 after Bob's like and 2 after Alice's. Her attempt to set it to 99 is accepted
    // but returns 2, and a new note sent with 7 starts at 0, so the column follows the likes and
    // not what a client writes. After Bob removes his like it is back at 1.
    const QString note1 = QStringLiteral("11111111-0000-4000-8000-000000000001");
    const QString note2 = QStringLiteral("11111111-0000-4000-8000-000000000002");
    // Bob's two copies of note1, titled "before" and "after", which his merge request names as the
    // previous version and the forked one. They have to exist before the request that refers to
    // them.
    const QString fork1 = QStringLiteral("22222222-0000-4000-8000-000000000001");
    const QString fork2 = QStringLiteral("22222222-0000-4000-8000-000000000002");
    // While the request is open, the anonymous key counts 0 of it and Alice, who owns the note,
    // counts 1. Once she sets it to merged, it can be read by anyone; when she stops sharing the
    // note it disappears for the anonymous key. The case after that shares the note again for the
    // cases that follow.
    const QString request = QStringLiteral("33333333-0000-4000-8000-000000000001");
    // Alice's chat room. Bob can neither open a room in her name nor write into hers under his
    // own, and his deletes return nothing, so her 2 messages are still there. Deleting the room
    // takes them to 0.
    const QString room = QStringLiteral("55555555-0000-4000-8000-000000000001");
    // One space per visibility, all owned by Alice. Bob is made a member of the second and the
    // third, yet he reads "members,open": membership does not open a private space. After Alice
    // deletes the second one, the membership and the file of the third remain, hence "1|1". Bob's
    // attempt to delete it beforehand is refused with 42501; afterwards he gets P0002, as there is
    // no such space any more.
    const QString openSpace = QStringLiteral("44444444-0000-4000-8000-000000000001");
    const QString memberSpace = QStringLiteral("44444444-0000-4000-8000-000000000002");
    const QString closedSpace = QStringLiteral("44444444-0000-4000-8000-000000000003");
    const QString a = kAlice;
    const QString b = kBob;
    // Three outcomes recur. An insert or a changed row that breaks a policy is an error, 42501. An
    // update or delete of rows the caller may not touch finds no rows and returns an empty string
    // without an error, which is why those statements have a returning clause: it shows that
    // nothing was changed. 23505 is a unique violation, as for a second user named alice. An
    // insert without returning prints nothing when it succeeds, so there an empty expectation
    // means accepted.
    const QList<PolicyCase> cases = {
        // users: everyone reads profiles, only the owner writes one and reads its private columns
        {"alice",
         QStringLiteral("insert into users (id, user_name, openai_api_key) values ('%1', 'alice', 'sk-a') "
                        "returning user_name, openai_api_key")
             .arg(a),
         QStringLiteral("alice|sk-a")},
        {"bob",
         QStringLiteral("insert into users (id, user_name) values ('%1', 'bob') returning user_name").arg(b),
         QStringLiteral("bob")},
        {"bob", QStringLiteral("insert into users (id, user_name) values ('%1', 'carol')").arg(kCarol),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("insert into users (id, user_name) values ('%1', 'alice')").arg(kBob),
         QStringLiteral("ERROR 23505")},
        {"anon", QStringLiteral("select string_agg(user_name, ',' order by user_name) from users"),
         QStringLiteral("alice,bob")},
        {"bob", QStringLiteral("select coalesce(openai_api_key, 'hidden') from users where id = '%1'").arg(a),
         QStringLiteral("hidden")},
        {"bob", QStringLiteral("select count(*) from users where openai_api_key = 'sk-a'"),
         QStringLiteral("0")},
        {"anon", QStringLiteral("select count(*) from users where openai_api_key is not null"),
         QStringLiteral("0")},
        {"alice", QStringLiteral("select openai_api_key from users where openai_api_key = 'sk-a'"),
         QStringLiteral("sk-a")},
        {"bob", QStringLiteral("update users set user_name = 'taken' where id = '%1' returning id").arg(a),
         QString()},
        {"bob", QStringLiteral("delete from users where id = '%1' returning id").arg(a), QString()},
        {"alice",
         QStringLiteral("update users set has_openai_key = true where id = '%1' returning openai_api_key")
             .arg(a),
         QStringLiteral("sk-a")},
        {"alice",
         QStringLiteral("update users set openai_api_key = 'sk-new', real_name = '앨리스' where id = '%1' "
                        "returning openai_api_key, real_name")
             .arg(a),
         QStringLiteral("sk-new|앨리스")},
        {"alice", QStringLiteral("update users set id = '%1' where id = '%2'").arg(kCarol, a),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("select user_name || '|' || has_openai_key from users where id = '%1'").arg(a),
         QStringLiteral("alice|true")},
        // notes: owners write their own, shared ones are readable by others
        {"alice",
         QStringLiteral("insert into notes (id, creator_id, title, is_shared) values ('%1', '%2', 'shared', "
                        "true), ('%3', '%2', 'mine', false) returning title")
             .arg(note1, a, note2),
         QStringLiteral("shared\nmine")},
        {"alice", QStringLiteral("insert into notes (creator_id, title) values ('%1', 'forged')").arg(b),
         QStringLiteral("ERROR 42501")},
        {"anon", QStringLiteral("insert into notes (creator_id, title) values ('%1', 'forged')").arg(a),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("select title from notes order by title"), QStringLiteral("shared")},
        {"anon", QStringLiteral("select title from notes order by title"), QStringLiteral("shared")},
        {"alice", QStringLiteral("select title from notes order by title"), QStringLiteral("mine\nshared")},
        {"bob", QStringLiteral("update notes set title = 'hijacked' returning id"), QString()},
        {"bob", QStringLiteral("delete from notes returning id"), QString()},
        {"alice", QStringLiteral("update notes set creator_id = '%1' where id = '%2'").arg(b, note2),
         QStringLiteral("ERROR 42501")},
        // likes: only on readable notes, in one's own name; the count follows them
        {"bob",
         QStringLiteral("insert into note_likes (note_id, user_id) values ('%1', '%2') returning user_id")
             .arg(note1, b),
         b},
        {"bob", QStringLiteral("insert into note_likes (note_id, user_id) values ('%1', '%2')").arg(note2, b),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("insert into note_likes (note_id, user_id) values ('%1', '%2')").arg(note1, a),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("insert into note_likes (note_id, user_id) values ('%1', '%2')").arg(note1, b),
         QStringLiteral("ERROR 23505")},
        {"alice", QStringLiteral("select likes_count from notes where id = '%1'").arg(note1),
         QStringLiteral("1")},
        {"alice",
         QStringLiteral("insert into note_likes (note_id, user_id) values ('%1', '%2')").arg(note1, a),
         QString()},
        {"alice",
         QStringLiteral("update notes set likes_count = 99 where id = '%1' returning likes_count").arg(note1),
         QStringLiteral("2")},
        {"alice",
         QStringLiteral("insert into notes (creator_id, likes_count) values ('%1', 7) returning likes_count")
             .arg(a),
         QStringLiteral("0")},
        {"alice", QStringLiteral("delete from note_likes where user_id = '%1' returning id").arg(b),
         QString()},
        {"bob", QStringLiteral("delete from note_likes where note_id = '%1' returning user_id").arg(note1),
         b},
        {"bob", QStringLiteral("select likes_count from notes where id = '%1'").arg(note1),
         QStringLiteral("1")},
        // merge requests: between the requester and the note's owner until merged; then every reader of a
        // shared note sees them (its contributors)
        {"bob",
         QStringLiteral(
             "insert into note_forks (id, creator_id, original_note_id, title) values ('%1', '%2', "
             "'%3', 'before'), ('%4', '%2', '%3', 'after')")
             .arg(fork1, b, note1, fork2),
         QString()},
        {"bob",
         QStringLiteral("insert into merge_requests (id, creator_id, original_note_id, "
                        "previous_version_note_id, forked_note_id) values ('%1', '%2', '%3', '%4', '%5')")
             .arg(request, b, note1, fork1, fork2),
         QString()},
        {"anon", QStringLiteral("select count(*) from merge_requests"), QStringLiteral("0")},
        {"alice", QStringLiteral("select count(*) from merge_requests"), QStringLiteral("1")},
        {"alice", QStringLiteral("update merge_requests set status = 'merged' returning status"),
         QStringLiteral("merged")},
        {"anon", QStringLiteral("select creator_id from merge_requests"), b},
        {"alice", QStringLiteral("update notes set is_shared = false where id = '%1'").arg(note1), QString()},
        {"anon", QStringLiteral("select count(*) from merge_requests"), QStringLiteral("0")},
        {"alice", QStringLiteral("update notes set is_shared = true where id = '%1'").arg(note1), QString()},
        // folders are private to their creator; mentions are read by both ends, updated by the receiver
        {"alice",
         QStringLiteral("insert into folders (creator_id, folder_name) values ('%1', '작업')").arg(a),
         QString()},
        {"bob", QStringLiteral("select count(*) from folders"), QStringLiteral("0")},
        {"alice", QStringLiteral("select folder_name from folders"), QStringLiteral("작업")},
        {"alice",
         QStringLiteral("insert into mentions (comment_id, from_user_id, to_user_id, board_id, content) "
                        "values (gen_random_uuid(), '%1', '%2', gen_random_uuid(), 'hi')")
             .arg(a, b),
         QString()},
        {"bob",
         QStringLiteral("insert into mentions (comment_id, from_user_id, to_user_id, board_id) values "
                        "(gen_random_uuid(), '%1', '%2', gen_random_uuid())")
             .arg(a, b),
         QStringLiteral("ERROR 42501")},
        {"alice", QStringLiteral("update mentions set is_read = true returning id"), QString()},
        {"bob", QStringLiteral("update mentions set is_read = true returning content"), QStringLiteral("hi")},
        {"alice", QStringLiteral("delete from mentions returning id"), QString()},
        {"anon", QStringLiteral("select count(*) from mentions"), QStringLiteral("0")},
        // follows are visible to signed-in users only
        {"bob",
         QStringLiteral("insert into user_follows (follower_id, following_id) values ('%1', '%2')").arg(b, a),
         QString()},
        {"alice", QStringLiteral("select count(*) from user_follows"), QStringLiteral("1")},
        {"anon", QStringLiteral("select count(*) from user_follows"), QStringLiteral("0")},
        {"alice", QStringLiteral("delete from user_follows returning id"), QString()},
        // canvases: like notes, shared ones are readable by others; PDF rows are their owner's only
        {"alice",
         QStringLiteral("insert into canvases (creator_id, title, is_shared) values ('%1', 'open', true), "
                        "('%1', 'closed', false) returning canvas_type")
             .arg(a),
         QStringLiteral("excalidraw\nexcalidraw")},
        {"alice", QStringLiteral("insert into canvases (creator_id, title) values ('%1', 'forged')").arg(b),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("select title from canvases order by title"), QStringLiteral("open")},
        {"alice", QStringLiteral("select title from canvases order by title"),
         QStringLiteral("closed\nopen")},
        {"bob", QStringLiteral("update canvases set title = 'hijacked' returning id"), QString()},
        {"bob", QStringLiteral("delete from canvases returning id"), QString()},
        {"alice",
         QStringLiteral(
             "insert into pdf_documents (user_id, file_name) values ('%1', 'a.pdf') returning status")
             .arg(a),
         QStringLiteral("processing")},
        {"alice",
         QStringLiteral("insert into pdf_documents (user_id, file_name) values ('%1', 'x.pdf')").arg(b),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("select count(*) from pdf_documents"), QStringLiteral("0")},
        {"bob", QStringLiteral("update pdf_documents set file_name = 'b.pdf' returning id"), QString()},
        {"bob", QStringLiteral("delete from pdf_documents returning id"), QString()},
        {"alice", QStringLiteral("delete from pdf_documents returning file_name"), QStringLiteral("a.pdf")},
        // chat rooms and their messages are their owner's only; a room's messages go with it
        {"alice",
         QStringLiteral("insert into llm_chats (id, user_id, title, created_at) values ('%1', '%2', 'room', "
                        "'2026-01-01T09:00:00') returning is_save")
             .arg(room, a),
         QStringLiteral("f")},
        {"bob",
         QStringLiteral("insert into llm_chats (user_id, title, created_at) values ('%1', 'x', now())")
             .arg(a),
         QStringLiteral("ERROR 42501")},
        {"alice",
         QStringLiteral("insert into llm_chat_messages (chat_id, user_id, role, content) values ('%1', '%2', "
                        "'Human', 'q'), ('%1', '%2', 'AI', 'a') returning role")
             .arg(room, a),
         QStringLiteral("Human\nAI")},
        {"bob",
         QStringLiteral("insert into llm_chat_messages (chat_id, user_id, role, content) values ('%1', '%2', "
                        "'Human', 'into her room')")
             .arg(room, b),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("select count(*) from llm_chats"), QStringLiteral("0")},
        {"bob", QStringLiteral("select count(*) from llm_chat_messages"), QStringLiteral("0")},
        {"bob", QStringLiteral("update llm_chats set title = 'hijacked' returning id"), QString()},
        {"bob", QStringLiteral("delete from llm_chat_messages returning id"), QString()},
        {"bob", QStringLiteral("delete from llm_chats returning id"), QString()},
        {"alice", QStringLiteral("select count(*) from llm_chat_messages"), QStringLiteral("2")},
        {"alice", QStringLiteral("delete from llm_chats where id = '%1' returning title").arg(room),
         QStringLiteral("room")},
        {"alice", QStringLiteral("select count(*) from llm_chat_messages"), QStringLiteral("0")},
        // spaces: the owner writes; members read members-only spaces, a membership does not open a private
        // one; folder and file names stay one path segment; only the owner deletes a whole space
        {"alice",
         QStringLiteral(
             "insert into spaces (id, owner_id, title, visibility, storage_id) values ('%1', '%4', "
             "'open', 'public', 's1'), ('%2', '%4', 'members', 'members_only', 's2'), ('%3', '%4', "
             "'closed', 'private', 's3') returning title")
             .arg(openSpace, memberSpace, closedSpace, a),
         QStringLiteral("open\nmembers\nclosed")},
        {"alice", QStringLiteral("insert into spaces (owner_id, storage_id) values ('%1', '../s1')").arg(a),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("insert into spaces (owner_id) values ('%1')").arg(a),
         QStringLiteral("ERROR 42501")},
        {"bob",
         QStringLiteral("insert into space_members (space_id, user_id) values ('%1', '%2')")
             .arg(openSpace, b),
         QStringLiteral("ERROR 42501")},
        {"alice",
         QStringLiteral("insert into space_members (space_id, user_id) values ('%1', '%3'), ('%2', '%3')")
             .arg(memberSpace, closedSpace, b),
         QString()},
        {"bob", QStringLiteral("select string_agg(title, ',' order by title) from spaces"),
         QStringLiteral("members,open")},
        {"anon", QStringLiteral("select string_agg(title, ',' order by title) from spaces"),
         QStringLiteral("open")},
        {"bob", QStringLiteral("select count(*) from space_members"), QStringLiteral("2")},
        {"anon", QStringLiteral("select count(*) from space_members"), QStringLiteral("0")},
        {"alice",
         QStringLiteral("insert into space_files (file_id, space_id) values ('f1', '%1'), ('f2', '%2')")
             .arg(memberSpace, closedSpace),
         QString()},
        {"alice",
         QStringLiteral("insert into space_files (file_id, space_id) values ('a/b', '%1')").arg(memberSpace),
         QStringLiteral("ERROR 42501")},
        {"bob", QStringLiteral("select string_agg(file_id, ',' order by file_id) from space_files"),
         QStringLiteral("f1")},
        {"bob", QStringLiteral("update spaces set title = 'taken' returning id"), QString()},
        {"bob", QStringLiteral("delete from space_files returning file_id"), QString()},
        {"bob", QStringLiteral("select delete_space_complete('%1')").arg(memberSpace),
         QStringLiteral("ERROR 42501")},
        {"anon", QStringLiteral("select delete_space_complete('%1')").arg(openSpace),
         QStringLiteral("ERROR 42501")},
        {"alice", QStringLiteral("select delete_space_complete('%1')").arg(memberSpace), QString()},
        {"alice",
         QStringLiteral("select count(*) || '|' || (select count(*) from space_files) from space_members"),
         QStringLiteral("1|1")},
        {"bob", QStringLiteral("select delete_space_complete('%1')").arg(memberSpace),
         QStringLiteral("ERROR P0002")},
        // storage objects follow their bucket's rules
        {"alice",
         QStringLiteral("insert into storage.objects (bucket_id, name) values ('avatars', 'avatar_%1') "
                        "returning name")
             .arg(a),
         QStringLiteral("avatar_") + a},
        {"alice",
         QStringLiteral("insert into storage.objects (bucket_id, name) values ('avatars', 'avatar_%1')")
             .arg(b),
         QStringLiteral("ERROR 42501")},
        {"bob",
         QStringLiteral("insert into storage.objects (bucket_id, name) values ('pdf-documents', '%1/a.pdf')")
             .arg(a),
         QStringLiteral("ERROR 42501")},
        {"bob",
         QStringLiteral("insert into storage.objects (bucket_id, name) values ('pdf-documents', '%1/b.pdf')")
             .arg(b),
         QString()},
        // a PDF's name is its owner's to find (the space_files cases are StoragePolicies*)
        {"anon", QStringLiteral("select string_agg(bucket_id, ',' order by bucket_id) from storage.objects"),
         QStringLiteral("avatars")},
        {"alice", QStringLiteral("select count(*) from storage.objects where bucket_id = 'pdf-documents'"),
         QStringLiteral("0")},
        {"bob", QStringLiteral("select name from storage.objects where bucket_id = 'pdf-documents'"),
         b + QStringLiteral("/b.pdf")},
        // a note image lives under its uploader's id, and only that user writes or removes it
        {"alice",
         QStringLiteral("insert into storage.objects (bucket_id, name) values ('note-images', '1.png')"),
         QStringLiteral("ERROR 42501")},
        {"alice",
         QStringLiteral("insert into storage.objects (bucket_id, name) values ('note-images', '%1/1.png')")
             .arg(b),
         QStringLiteral("ERROR 42501")},
        {"alice",
         QStringLiteral("insert into storage.objects (bucket_id, name, owner) values ('note-images', "
                        "'%1/1.png', '%1') returning name")
             .arg(a),
         a + QStringLiteral("/1.png")},
        {"bob", QStringLiteral("delete from storage.objects where bucket_id = 'note-images' returning name"),
         QString()},
        {"anon", QStringLiteral("select name from storage.objects where bucket_id = 'note-images'"),
         a + QStringLiteral("/1.png")},
        {"alice",
         QStringLiteral("delete from storage.objects where bucket_id = 'note-images' returning name"),
         a + QStringLiteral("/1.png")},
    };
    for (const PolicyCase& c : cases) {
        const QString who = QString::fromLatin1(c.who);
        SCOPED_TRACE((who + QStringLiteral(": ") + c.sql).toStdString());
        // The anonymous role gets no user id. Any name other than "anon" and "alice" is taken for
        // Bob, so a misspelt name would run as him.
        const SqlResult result = who == QLatin1String("anon")
                                     ? server_->runAs(QStringLiteral("anon"), QString(), c.sql)
                                     : server_->runAs(QStringLiteral("authenticated"),
                                                      who == QLatin1String("alice") ? kAlice : kBob, c.sql);
        EXPECT_EQ(result.ok ? result.out : QStringLiteral("ERROR ") + result.error, c.expected);
    }
}

namespace rules = norv::test::storage_rules;

// What a rule case printed last, `refused` when a policy refused it, else the error's SQLSTATE.
QString outcomeOf(const SqlResult& result, const QString& refused) {
    // A script may print more than its verdict, so the last line is taken. SQLSTATE 42501,
    // insufficient privilege, becomes the word the rule cases use for a refusal. Other errors keep
    // their code, so a broken constraint or a typing error in the SQL is not mistaken for a
    // refusal.
    if (result.ok) return result.out.section(u'\n', -1);
    return result.error == QLatin1String("42501") ? refused : QStringLiteral("ERROR ") + result.error;
}

// The users of the storage rule cases, apart from those of the row policy cases.
const QMap<rules::Actor, QString> kRuleUsers = {
    {rules::Actor::Owner, QStringLiteral("dddddddd-0000-4000-8000-000000000004")},
    {rules::Actor::Member, QStringLiteral("eeeeeeee-0000-4000-8000-000000000005")},
    {rules::Actor::Stranger, QStringLiteral("ffffffff-0000-4000-8000-000000000006")},
};

QString sqlText(const QString& text) {
    // Doubles single quotes, so it's becomes 'it''s'. The inner QString copies the text because
    // replace changes the string it is called on.
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString withRuleUsers(QString text) {
    // The shared rule cases don't know this suite's ids and write {owner} or {stranger} instead.
    // Paths, object keys and expected results must all go through here, or a listed folder name
    // would be compared with its placeholder. There is no placeholder for the member.
    return text.replace(QStringLiteral("{owner}"), kRuleUsers.value(rules::Actor::Owner))
        .replace(QStringLiteral("{stranger}"), kRuleUsers.value(rules::Actor::Stranger));
}

// The case as SQL on storage.objects, as the storage service runs it for the caller; it prints the outcome.
QString storageRuleSql(const QString& bucket, const rules::Case& c) {
    const QString b = sqlText(bucket);
    // Placeholders are filled in before quoting, so the finished path is quoted as a whole.
    const QString path = sqlText(withRuleUsers(c.path));
    switch (c.act) {
        // An object the caller may not see and one that does not exist both count 0 and give "no".
        case rules::Act::Read:
            return QStringLiteral(
                       "select case when count(*) = 1 then 'yes' else 'no' end from storage.objects "
                       "where bucket_id = %1 and name = %2")
                .arg(b, path);
        // With an empty path the bucket's root is listed: the first segment of every name the
        // caller can see, without repeats and sorted. An empty listing gives an empty string.
        case rules::Act::List:
            if (c.path.isEmpty())
                return QStringLiteral(
                           "select coalesce(string_agg(n, ',' order by n), '') from (select distinct "
                           "split_part(name, '/', 1) as n from storage.objects where bucket_id = %1) t")
                    .arg(b);
            // Lists the entries directly below a folder. For folder s1 and name s1/a/b.txt the
            // prefix test compares the first 3 characters with "s1/", the rest starts at character
            // 4 as a/b.txt, and its first segment is a. Comparing with the slash included keeps a
            // folder such as s10 out of the listing of s1.
            return QStringLiteral(
                       "select coalesce(string_agg(n, ',' order by n), '') from (select distinct "
                       "split_part(substr(name, length(%2) + 2), '/', 1) as n from storage.objects "
                       "where bucket_id = %1 and substr(name, 1, length(%2) + 1) = %2 || '/') t")
                .arg(b, path);
        // A refused insert is an error, which outcomeOf turns into "no"; "yes" is printed when the
        // insert got through. There is no returning clause, as that would also require the right
        // to read the new row and so test two rules at once.
        case rules::Act::Write:
            return QStringLiteral(
                       "insert into storage.objects (bucket_id, name) values (%1, %2); select 'yes'")
                .arg(b, path);
        // Unlike an insert, an update or delete that a policy filters raises no error and changes
        // 0 rows, so the verdict comes from counting them. Both acts share the statement around
        // them and differ in the inner command.
        case rules::Act::Replace:
        case rules::Act::Remove:
            return QStringLiteral(
                       "with changed as (%1 where bucket_id = %2 and name = %3 returning 1) select case when "
                       "count(*) = 1 then 'yes' else 'no' end from changed")
                .arg(c.act == rules::Act::Replace
                         ? QStringLiteral("update storage.objects set owner = auth.uid(), updated_at = now()")
                         : QStringLiteral("delete from storage.objects"),
                     b, path);
    }
    // Reached when no label matched; the switch has no default, so a compiler can warn when a new
    // act is left out.
    return {};
}

// The owner's spaces with the member in each, and the objects already there; what an earlier case left goes
// first. Written as the database's owner, past the policies.
QString storageRuleFixturesSql() {
    // The text runs before each test of the suite, so it must work on an empty database and on one
    // that a previous test used. The deletes are limited to the rule users and their spaces, and
    // users go last because spaces and objects refer to them.
    QStringList ids;
    for (const QString& id : kRuleUsers) ids << sqlText(id);
    const QString owner = sqlText(kRuleUsers.value(rules::Actor::Owner));
    QString sql = QStringLiteral(
                      "delete from storage.objects where owner in (%1);\n"
                      "delete from public.spaces where owner_id = %2;\n"
                      "delete from private.users where id in (%1);\n")
                      .arg(ids.join(QStringLiteral(", ")), owner);
    for (auto it = kRuleUsers.begin(); it != kRuleUsers.end(); ++it)
        sql += QStringLiteral("insert into private.users (id, user_name) values (%1, %2);\n")
                   .arg(sqlText(it.value()),
                        sqlText(QStringLiteral("rules-") + QString::fromLatin1(rules::actorName(it.key()))));
    // The storage id is used as the title too. It is the first path segment of the space's files,
    // which ties a space to its objects.
    for (const rules::SpaceFixture& space : rules::kSpaces)
        sql += QStringLiteral(
                   "insert into public.spaces (owner_id, title, visibility, storage_id) values (%1, %2, %3, "
                   "%2);\n")
                   .arg(owner, sqlText(space.storageId), sqlText(space.visibility));
    // Insert from select makes the member join all spaces of the owner, including the private one,
    // without having to know the ids that the database generated for them.
    sql += QStringLiteral(
               "insert into public.space_members (space_id, user_id) select id, %1 from public.spaces "
               "where owner_id = %2;\n")
               .arg(sqlText(kRuleUsers.value(rules::Actor::Member)), owner);
    // The owner column is set by hand because this runs as the superuser, where no token says who
    // uploads.
    for (const rules::ObjectFixture& object : rules::kObjects)
        sql += QStringLiteral("insert into storage.objects (bucket_id, name, owner) values (%1, %2, %3);\n")
                   .arg(sqlText(object.bucket), sqlText(withRuleUsers(object.key)),
                        sqlText(kRuleUsers.value(object.uploader)));
    return sql;
}

// A suite of its own, so a server of its own: the row policy cases count every space and object.
class HostedStoragePolicyTest : public HostedSchemaTest {
protected:
    void SetUp() override { setUpWithRows(storageRuleFixturesSql()); }

    // Cases run in list order and share the rows of this test, so a write or removal that is
    // allowed shows in the cases after it. The next test starts from fresh fixtures.
    static void runCases(const QString& bucket, const QList<rules::Case>& cases) {
        for (const rules::Case& c : cases) {
            SCOPED_TRACE(rules::describe(bucket, c));
            // An actor who has no entry in kRuleUsers gives an empty id, and runAsUser then uses
            // the anonymous role.
            const QString outcome = outcomeOf(
                server_->runAsUser(kRuleUsers.value(c.actor), storageRuleSql(bucket, c)), rules::kNo);
            EXPECT_EQ(outcome, withRuleUsers(c.expected));
        }
    }
};

TEST_F(HostedStoragePolicyTest, SpaceFilesAreOpenToWhoMayReadTheSpaceAndWrittenByItsPeople) {
    runCases(QStringLiteral("space_files"), rules::kSpaceFileCases);
}

TEST_F(HostedStoragePolicyTest, PdfDocumentsAreListedAndReadByTheirOwnerAlone) {
    runCases(QStringLiteral("pdf-documents"), rules::kPdfDocumentCases);
}

// A suite of its own, so a server of its own: it takes the database back to before the mark on mentions.
class HostedMentionMarkTest : public HostedSchemaTest {};

// Mentions stored before a mention of an anonymous author was marked when it was made: once the migration
// ran, a sender reads back only those whose answered comment is still there with its author named.
TEST_F(HostedMentionMarkTest, StoredMentionsOfCommentsThatAreGoneOrAnonymousAreHiddenFromTheirSenders) {
    // `gone` names a comment that is not inserted anywhere, so a mention of it stands for one
    // whose comment was deleted. `anonymous` gets a comment without a creator, and `named` one by
    // Bob.
    const QString board = QStringLiteral("77777777-0000-4000-8000-000000000001");
    const QString named = QStringLiteral("77777777-0000-4000-8000-000000000002");
    const QString anonymous = QStringLiteral("77777777-0000-4000-8000-000000000003");
    const QString gone = QStringLiteral("77777777-0000-4000-8000-000000000004");
    const QString migration =
        readFile(kSourceDir + QStringLiteral("/backend/hosted/migrations/0026_mention_recipient_hidden.sql"));
    // Needed because readFile gives an empty text for a file that was renamed or removed, and
    // running empty SQL would succeed without migrating anything.
    ASSERT_FALSE(migration.isEmpty());
    // Takes the table back to its older shape. The policy is dropped before the column, since
    // PostgreSQL refuses to drop a column that a policy uses, and then created again without it.
    // All three mentions go from Alice to Bob and differ in the comment they name. This runs as
    // the superuser, so the rows need not satisfy the policies.
    const SqlResult before = server_->run(
        QStringLiteral(
            "drop policy mentions_select on public.mentions;\n"
            "alter table public.mentions drop column recipient_hidden;\n"
            "create policy mentions_select on public.mentions for select using (to_user_id = auth.uid() or "
            "from_user_id = auth.uid());\n"
            "insert into private.users (id, user_name) values ('%1', 'alice'), ('%2', 'bob');\n"
            "insert into public.boards (id, creator_id) values ('%3', '%2');\n"
            "insert into public.comments (id, board_id, creator_id, is_anonymous) values ('%4', '%3', '%2', "
            "false), ('%5', '%3', null, true);\n"
            "insert into public.mentions (comment_id, from_user_id, to_user_id, board_id) values ('%4', "
            "'%1', "
            "'%2', '%3'), ('%5', '%1', '%2', '%3'), ('%6', '%1', '%2', '%3');")
            .arg(kAlice, kBob, board, named, anonymous, gone));
    ASSERT_TRUE(before.ok) << before.error.toStdString();
    const SqlResult migrated = server_->run(migration);
    ASSERT_TRUE(migrated.ok) << migrated.error.toStdString();
    const QString sent = QStringLiteral("select string_agg(comment_id::text, ',') from public.mentions");
    // One of the three is left for Alice, so the aggregate needs no ordering. Bob, who received
    // them, still reads all 3: the mark affects the sender's view alone.
    EXPECT_EQ(server_->runAsUser(kAlice, sent).out, named);
    EXPECT_EQ(server_->runAsUser(kBob, QStringLiteral("select count(*) from public.mentions")).out,
              QStringLiteral("3"));
    // Applied again, it hides nothing more: a mention sent since is read back by its sender.
    const SqlResult mentioned = server_->runAsUser(
        kAlice, QStringLiteral("insert into public.mentions (comment_id, from_user_id, to_user_id, board_id) "
                               "values ('%1', '%2', '%3', '%4')")
                    .arg(gone, kAlice, kBob, board));
    ASSERT_TRUE(mentioned.ok) << mentioned.error.toStdString();
    ASSERT_TRUE(server_->run(migration).ok);
    // Two rows: the mention of the named comment and the one just sent. The new one names the same
    // deleted comment as a mention that was hidden before, so a second run that marked rows again
    // would bring the count back to 1.
    EXPECT_EQ(server_->runAsUser(kAlice, QStringLiteral("select count(*) from public.mentions")).out,
              QStringLiteral("2"));
}

// A suite of its own, so a server of its own: it stores objects as they were before the picture buckets
// limited their types.
class HostedPictureTypeTest : public HostedSchemaTest {};

// Objects of a picture bucket stored with another type are typed as downloads once the migration ran; a
// picture keeps its type, and so does anything in a bucket that takes every type.
TEST_F(HostedPictureTypeTest, ObjectsOfPictureBucketsStoredWithAnotherTypeBecomeDownloads) {
    const QString migration =
        readFile(kSourceDir + QStringLiteral("/backend/hosted/migrations/0030_picture_object_types.sql"));
    ASSERT_FALSE(migration.isEmpty());
    // One stored object with its type before and after the migration. Text is kept as C strings so
    // that null can stand for an object without a type, as opposed to an empty type.
    struct Stored {
        const char* bucket;
        const char* name;
        const char* type;      // as stored; null: no type
        const char* expected;  // after the migration
    };
    // HTML, SVG and script files in picture buckets become octet-stream, and so does the object
    // without a type. "IMAGE/PNG; charset=x" is recognised as a picture despite its case and
    // parameter and is kept exactly as stored. The pdf-documents row keeps text/html because that
    // bucket does not limit its types.
    const Stored objects[] = {
        {"board_images", "page.html", "text/html", "application/octet-stream"},
        {"board_images", "drawing.svg", "image/svg+xml", "application/octet-stream"},
        {"board_images", "photo.png", "image/png", "image/png"},
        {"note-images", "typed.png", "IMAGE/PNG; charset=x", "IMAGE/PNG; charset=x"},
        {"note-images", "script.js", "text/javascript; charset=utf-8", "application/octet-stream"},
        {"avatars", "untyped", nullptr, "application/octet-stream"},
        {"pdf-documents", "doc.html", "text/html", "text/html"},
    };
    QString insert;
    // An object without a type gets no metadata at all, so the migration has to cope with a null
    // there and not just with a missing entry.
    for (const Stored& object : objects)
        insert +=
            QStringLiteral("insert into storage.objects (bucket_id, name, metadata) values (%1, %2, %3);\n")
                .arg(sqlText(QString::fromLatin1(object.bucket)), sqlText(QString::fromLatin1(object.name)),
                     object.type ? QStringLiteral("jsonb_build_object('mimetype', %1::text)")
                                       .arg(sqlText(QString::fromLatin1(object.type)))
                                 : QStringLiteral("null"));
    const SqlResult stored = server_->run(insert);
    ASSERT_TRUE(stored.ok) << stored.error.toStdString();
    // Runs twice to show that a second run leaves the results alone: pictures keep their type, and
    // what became a download stays one. The schema set-up applied the same file too, but before
    // these objects existed.
    for (int pass = 0; pass < 2; ++pass) {
        const SqlResult migrated = server_->run(migration);
        ASSERT_TRUE(migrated.ok) << migrated.error.toStdString();
    }
    for (const Stored& object : objects) {
        SCOPED_TRACE(object.name);
        EXPECT_EQ(
            query(QStringLiteral("select metadata ->> 'mimetype' from storage.objects where bucket_id = %1 "
                                 "and name = %2")
                      .arg(sqlText(QString::fromLatin1(object.bucket)),
                           sqlText(QString::fromLatin1(object.name)))),
            QString::fromLatin1(object.expected));
    }
}

namespace access = norv::test::access_rules;

// A quoted literal of a JSON value: text as it is, anything else as its JSON text.
QString jsonLiteral(const QJsonValue& value) {
    // Numbers, booleans and null go through an array because a QJsonDocument holds just an array
    // or an object: true becomes [true], the brackets are cut off, and 'true' is left. The
    // literals have no type of their own, so PostgreSQL converts them to the type of the
    // function's parameter.
    if (value.isString()) return sqlText(value.toString());
    if (value.isArray())
        return sqlText(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    if (value.isObject())
        return sqlText(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    return sqlText(
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
}

// "column=value&..." as SQL over the row alias x.
QString accessCondition(const QString& where) {
    // Starting from "true" keeps the result a valid condition when `where` is empty, and it then
    // matches all rows. "a=5&b=null" becomes "true and x.a = '5' and x.b is null". A value may
    // contain '=', since everything after the first one is taken, but not '&', which ends a term.
    QStringList terms{QStringLiteral("true")};
    for (const QString& term : where.split(u'&', Qt::SkipEmptyParts)) {
        const QString column = QStringLiteral("x.") + term.section(u'=', 0, 0);
        const QString value = term.section(u'=', 1);
        terms << (value == QLatin1String("null") ? column + QStringLiteral(" is null")
                  : value == QLatin1String("notnull")
                      ? column + QStringLiteral(" is not null")
                      : QStringLiteral("%1 = %2").arg(column, sqlText(value)));
    }
    return terms.join(QStringLiteral(" and "));
}

class HostedAccessRulesTest : public HostedSchemaTest {
protected:
    // The seed runs before each test, past the policies, so the cases start from known rows.
    void SetUp() override { setUpWithRows(access::seedSql()); }

    // The case as the REST, RPC and storage interfaces run it for the caller; it prints the outcome.
    static QString accessSql(const access::Row& row, access::Actor actor) {
        // Placeholders for the actor are filled in before the text is parsed, so the same row of
        // the rules can name the caller's own id for each actor. Text that is not a JSON object
        // gives no values.
        const QJsonObject values = QJsonDocument::fromJson(access::fill(row.values, actor).toUtf8()).object();
        const QString where = access::fill(row.where, actor);
        // Functions and buckets are written as kind:name, and this is the part after the colon.
        // For a table the target has no colon and is used whole.
        const QString name = row.target.section(u':', 1);
        const QString table = QStringLiteral("public.") + row.target;
        // Lets PostgreSQL turn the JSON values into a row of the table's type, so arrays, times
        // and ids are converted to their column types without the test having to know them.
        const QString record =
            QStringLiteral("jsonb_populate_record(null::%1, %2::jsonb)")
                .arg(table, sqlText(QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact))));
        QStringList columns, assignments, arguments;
        // Just the columns that the case names end up in the statement. In an insert the others
        // get their defaults, and in an update they keep their values, although the populated
        // record holds null for them.
        for (auto it = values.begin(); it != values.end(); ++it) {
            columns << it.key();
            assignments << QStringLiteral("%1 = r.%1").arg(it.key());
            arguments << QStringLiteral("%1 => %2").arg(it.key(), jsonLiteral(it.value()));
        }
        const QString bucket = sqlText(name), key = sqlText(where);
        // The start of a query that ends with a relation and a condition. It answers "no" for a
        // hidden object as well as for one that isn't there.
        const QString found = QStringLiteral("select case when count(*) = 1 then 'yes' else 'no' end from ");
        switch (row.act) {
            case access::Act::Read:
                return QStringLiteral("select count(*) from %1 x where %2")
                    .arg(table, accessCondition(where));
            // A successful insert prints 1, like the row counts of the other table acts. A refusal
            // is an error and reaches the comparison through outcomeOf.
            case access::Act::Insert:
                return QStringLiteral("insert into %1 (%2) select %2 from %3; select 1")
                    .arg(table, columns.join(QStringLiteral(", ")), record);
            // Counts the changed rows, so a row that a policy hides gives 0 and not an error. x is
            // the stored row and r the new values; without a returning clause there would be
            // nothing to count.
            case access::Act::Update:
                return QStringLiteral(
                           "with w as (update %1 x set %2 from %3 r where %4 returning 1) select count(*) "
                           "from w")
                    .arg(table, assignments.join(QStringLiteral(", ")), record, accessCondition(where));
            case access::Act::Delete:
                return QStringLiteral(
                           "with w as (delete from %1 x where %2 returning 1) select count(*) from w")
                    .arg(table, accessCondition(where));
            // A function that returns a set is judged by its number of rows, any other by "ok"
            // once it ran without an error. Which kind it is comes from the catalog, so the rules
            // need not say. The count is cast to text because both branches of a case expression
            // need one type. Arguments are passed by name, so their order does not matter.
            case access::Act::Call: {
                const QString call =
                    QStringLiteral("public.%1(%2)").arg(name, arguments.join(QStringLiteral(", ")));
                return QStringLiteral(
                           "select case when (select proretset from pg_proc where oid = "
                           "'public.%1'::regproc) then "
                           "(select count(*)::text from %2) else (select 'ok' from (select %2) c) end")
                    .arg(name, call);
            }
            // The owner is taken from the caller's token, as it would be null for the anonymous
            // key.
            case access::Act::Upload:
                return QStringLiteral(
                           "insert into storage.objects (bucket_id, name, owner) values (%1, %2, "
                           "auth.uid()); "
                           "select 'yes'")
                    .arg(bucket, key);
            case access::Act::Fetch:
                return found +
                       QStringLiteral("storage.objects where bucket_id = %1 and name = %2").arg(bucket, key);
            // The delete sits in a common table expression, and the verdict counts its rows: "yes"
            // when exactly one object went.
            case access::Act::Remove:
                return QStringLiteral(
                           "with w as (delete from storage.objects where bucket_id = %1 and name = %2 "
                           "returning 1) ")
                           .arg(bucket, key) +
                       found + QStringLiteral("w");
            case access::Act::Served:
                // A public bucket's objects are served to anyone at their address, whatever its policies say.
                return found + QStringLiteral(
                                   "storage.objects o join storage.buckets b on b.id = o.bucket_id where "
                                   "b.public and "
                                   "o.bucket_id = %1 and o.name = %2")
                                   .arg(bucket, key);
            // Three answers are kept apart: the uploader's id, "none" for an object without an
            // owner, and "no" when the caller sees no such object.
            case access::Act::Uploader:
                return QStringLiteral(
                           "select coalesce((select coalesce(owner::text, 'none') from storage.objects where "
                           "bucket_id = %1 and name = %2), 'no')")
                    .arg(bucket, key);
        }
        return {};
    }
};

// Goes through the rule rows in order and, within a row, through the actors in order. Accepted
// changes are committed, so a delete that one actor may do is missing for the next one, and the
// expected values are written for this order.
TEST_F(HostedAccessRulesTest, EachActorReadsAndChangesWhatTheRulesAllow) {
    int run = 0;
    for (const access::Row& row : access::rows()) {
        // Skipped without the extension, since the tables or functions these rows use were not
        // created on this server.
        if (row.needsVectors && !vectorAvailable_) continue;
        for (const access::Actor actor : access::kActors) {
            const QString expected = row.expectedFor(actor);
            if (expected == access::kSkip) continue;
            SCOPED_TRACE(access::describe(row, actor));
            const QString sql = accessSql(row, actor);
            // Serving a public object does not consult the policies, so that query runs as the
            // superuser; run as the actor, a policy could hide the object and change the answer.
            // All other acts run under the actor's role and claims.
            const QString outcome =
                outcomeOf(row.act == access::Act::Served ? server_->run(sql)
                                                         : server_->runAsUser(access::userOf(actor), sql),
                          access::kNo);
            EXPECT_EQ(outcome, expected) << sql.toStdString();
            ++run;
        }
    }
    // Shows how many cases took part, as rows left out for lack of pgvector and actors marked to
    // be skipped would otherwise go unnoticed in a passing run.
    std::printf("%d access cases run\n", run);
}

}  // namespace
