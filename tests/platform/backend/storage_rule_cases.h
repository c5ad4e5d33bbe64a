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
    {Actor::Owner, QStringLiteral("space_files"), QStringLiteral("pub-space/owner.txt")},
    {Actor::Owner, QStringLiteral("space_files"), QStringLiteral("team-space/owner.txt")},
    {Actor::Owner, QStringLiteral("space_files"), QStringLiteral("team-space/doomed.txt")},
    {Actor::Owner, QStringLiteral("space_files"), QStringLiteral("own-space/owner.txt")},
    {Actor::Member, QStringLiteral("space_files"), QStringLiteral("team-space/member.txt")},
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

// space_files: read and listed where the caller may read the space, written by its owner and members;
// replaced and removed by the space's owner or the member who uploaded the object. Grouped by actor, so that
// few sign-ins are needed.
inline const QList<Case> kSpaceFileCases = {
    {Actor::Owner, Act::Read, QStringLiteral("own-space/owner.txt"), kYes},
    // The root shows only the folders of the spaces that the caller may read.
    {Actor::Owner, Act::List, QString(), QStringLiteral("own-space,pub-space,team-space")},
    {Actor::Owner, Act::List, QStringLiteral("team-space"),
     QStringLiteral("doomed.txt,member.txt,owner.txt")},
    {Actor::Member, Act::Read, QStringLiteral("pub-space/owner.txt"), kYes},
    {Actor::Member, Act::Read, QStringLiteral("team-space/owner.txt"), kYes},
    {Actor::Member, Act::Read, QStringLiteral("own-space/owner.txt"), kNo},
    {Actor::Member, Act::List, QString(), QStringLiteral("pub-space,team-space")},
    {Actor::Member, Act::List, QStringLiteral("team-space"),
     QStringLiteral("doomed.txt,member.txt,owner.txt")},
    {Actor::Member, Act::List, QStringLiteral("own-space"), QString()},
    {Actor::Stranger, Act::Read, QStringLiteral("pub-space/owner.txt"), kYes},
    {Actor::Stranger, Act::Read, QStringLiteral("team-space/owner.txt"), kNo},
    {Actor::Stranger, Act::Read, QStringLiteral("own-space/owner.txt"), kNo},
    {Actor::Stranger, Act::List, QString(), QStringLiteral("pub-space")},
    {Actor::Stranger, Act::List, QStringLiteral("team-space"), QString()},
    {Actor::Stranger, Act::List, QStringLiteral("pub-space"), QStringLiteral("owner.txt")},
    {Actor::Anonymous, Act::Read, QStringLiteral("pub-space/owner.txt"), kYes},
    {Actor::Anonymous, Act::Read, QStringLiteral("team-space/owner.txt"), kNo},
    {Actor::Anonymous, Act::Read, QStringLiteral("own-space/owner.txt"), kNo},
    {Actor::Anonymous, Act::List, QString(), QStringLiteral("pub-space")},
    {Actor::Anonymous, Act::List, QStringLiteral("own-space"), QString()},
    {Actor::Anonymous, Act::Write, QStringLiteral("pub-space/new-anonymous.txt"), kNo},
    {Actor::Anonymous, Act::Remove, QStringLiteral("pub-space/owner.txt"), kNo},
    {Actor::Stranger, Act::Write, QStringLiteral("pub-space/new-stranger.txt"), kNo},
    {Actor::Stranger, Act::Write, QStringLiteral("team-space/new-stranger.txt"), kNo},
    {Actor::Stranger, Act::Replace, QStringLiteral("pub-space/owner.txt"), kNo},
    {Actor::Stranger, Act::Remove, QStringLiteral("team-space/member.txt"), kNo},
    {Actor::Member, Act::Write, QStringLiteral("team-space/new-member.txt"), kYes},
    {Actor::Member, Act::Write, QStringLiteral("pub-space/new-member.txt"), kYes},
    {Actor::Member, Act::Write, QStringLiteral("own-space/new-member.txt"), kNo},
    {Actor::Member, Act::Replace, QStringLiteral("team-space/owner.txt"), kNo},
    {Actor::Member, Act::Remove, QStringLiteral("team-space/doomed.txt"), kNo},
    {Actor::Member, Act::Remove, QStringLiteral("team-space/member.txt"), kYes},
    {Actor::Owner, Act::Write, QStringLiteral("own-space/new-owner.txt"), kYes},
    {Actor::Owner, Act::Write, QStringLiteral("no-space/new-owner.txt"), kNo},
    {Actor::Owner, Act::Write, QStringLiteral("loose.txt"), kNo},
    {Actor::Owner, Act::Replace, QStringLiteral("team-space/new-member.txt"), kYes},
    {Actor::Owner, Act::Remove, QStringLiteral("team-space/doomed.txt"), kYes},
    {Actor::Owner, Act::List, QStringLiteral("team-space"), QStringLiteral("new-member.txt,owner.txt")},
};

// pdf-documents: only the owner lists and reads a folder through the API (the bucket is private, so no public
// address serves them).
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
