#pragma once

#include <QList>
#include <QString>
#include <string>

// Who may read, list and write what in the buckets that hold private files, as one table of cases that the
// embedded transport, the http transport to the fake hosted project and the hosted migrations on PostgreSQL
// must all answer alike. The cases run in order: writes and removals change what later cases see.
namespace norv::test::storage_rules {

enum class Actor { Owner, Member, Stranger, Anonymous };

inline const char* actorName(Actor actor) {
    switch (actor) {
        case Actor::Owner:
            return "owner";
        case Actor::Member:
            return "member";
        case Actor::Stranger:
            return "stranger";
        case Actor::Anonymous:
            return "anonymous";
    }
    return "?";
}

// The owner's spaces, by storage folder. The member belongs to all three; a membership does not open a
// private space.
struct SpaceFixture {
    QString storageId;
    QString visibility;
};
inline const QList<SpaceFixture> kSpaces = {
    {QStringLiteral("pub-space"), QStringLiteral("public")},
    {QStringLiteral("team-space"), QStringLiteral("members_only")},
    {QStringLiteral("own-space"), QStringLiteral("private")},
};

// Objects uploaded before the cases run. In keys and expectations "{owner}" and "{stranger}" stand for those
// users' ids.
struct ObjectFixture {
    Actor uploader;
    QString bucket;
    QString key;
};
inline const QList<ObjectFixture> kObjects = {
    {Actor::Owner, QStringLiteral("pdf-documents"), QStringLiteral("{owner}/{owner}_a.pdf")},
};

enum class Act {
    Read,     // download through the API: "yes" or "no"
    List,     // list a folder ("" for the bucket's root): the names shown, joined by commas
    Write,    // upload a new object: "yes" or "no"
    Replace,  // upload over an existing object: "yes" or "no"
    Remove,   // remove an object: "yes" when it was removed
};

struct Case {
    Actor actor;
    Act act;
    QString path;  // an object's key, or the folder to list
    QString expected;
};

inline std::string describe(const QString& bucket, const Case& c) {
    static const char* const verbs[] = {"reads", "lists", "writes", "replaces", "removes"};
    return std::string(actorName(c.actor)) + ' ' + verbs[int(c.act)] + ' ' + bucket.toStdString() + '/' +
           c.path.toStdString();
}

inline const QString kYes = QStringLiteral("yes");
inline const QString kNo = QStringLiteral("no");

// pdf-documents: only the owner lists and reads a folder through the API (the public address is checked
// where there is one).
inline const QList<Case> kPdfDocumentCases = {
    {Actor::Owner, Act::Read, QStringLiteral("{owner}/{owner}_a.pdf"), kYes},
    {Actor::Owner, Act::List, QString(), QStringLiteral("{owner}")},
    {Actor::Owner, Act::List, QStringLiteral("{owner}"), QStringLiteral("{owner}_a.pdf")},
    {Actor::Member, Act::Read, QStringLiteral("{owner}/{owner}_a.pdf"), kNo},
    {Actor::Stranger, Act::Read, QStringLiteral("{owner}/{owner}_a.pdf"), kNo},
    {Actor::Stranger, Act::List, QString(), QString()},
    {Actor::Stranger, Act::List, QStringLiteral("{owner}"), QString()},
    {Actor::Stranger, Act::Write, QStringLiteral("{owner}/{owner}_b.pdf"), kNo},
    {Actor::Stranger, Act::Write, QStringLiteral("{stranger}/{stranger}_b.pdf"), kYes},
    {Actor::Stranger, Act::List, QString(), QStringLiteral("{stranger}")},
    {Actor::Stranger, Act::Replace, QStringLiteral("{owner}/{owner}_a.pdf"), kNo},
    {Actor::Stranger, Act::Remove, QStringLiteral("{owner}/{owner}_a.pdf"), kNo},
    {Actor::Anonymous, Act::Read, QStringLiteral("{owner}/{owner}_a.pdf"), kNo},
    {Actor::Anonymous, Act::List, QString(), QString()},
    {Actor::Anonymous, Act::List, QStringLiteral("{owner}"), QString()},
    {Actor::Owner, Act::List, QString(), QStringLiteral("{owner}")},
};

}  // namespace norv::test::storage_rules
