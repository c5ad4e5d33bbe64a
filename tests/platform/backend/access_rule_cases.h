#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <string>

#include "tests/platform/backend/storage_rule_cases.h"

// Who may read and change what, for every table, view, function and bucket of the backend, as one table of
// cases that the embedded engine and the hosted migrations on PostgreSQL must answer alike. Each row is one
// action on one target tried by four actors, run in the order anonymous, stranger, member, owner, so that the
// owner's success comes after everyone else was refused; the rows run in order and build on each other.
namespace norv::test::access_rules {

// The actors of the storage rules: the owner, a member (or collaborator, partner, requester), a stranger to
// the owner's rows, and nobody signed in.
using storage_rules::Actor;
using storage_rules::actorName;
inline constexpr std::array<Actor, 4> kActors = {Actor::Anonymous, Actor::Stranger, Actor::Member,
                                                 Actor::Owner};

inline const QString kOwner = QStringLiteral("a0000000-0000-4000-8000-00000000000a");
inline const QString kMember = QStringLiteral("b0000000-0000-4000-8000-00000000000b");
inline const QString kOther = QStringLiteral("c0000000-0000-4000-8000-00000000000c");

// The id the anonymous actor writes for itself: a user that does not exist.
inline const QString kNobody = QStringLiteral("e0000000-0000-4000-8000-00000000000e");

inline QString userOf(Actor actor) {
    switch (actor) {
        case Actor::Owner:
            return kOwner;
        case Actor::Member:
            return kMember;
        case Actor::Stranger:
            return kOther;
        case Actor::Anonymous:
            break;
    }
    return {};
}

// `text` with "{owner}", "{member}", "{other}" and "{me}" (the acting user) filled in.
inline QString fill(QString text, Actor actor) {
    return text.replace(QStringLiteral("{owner}"), kOwner)
        .replace(QStringLiteral("{member}"), kMember)
        .replace(QStringLiteral("{other}"), kOther)
        .replace(QStringLiteral("{me}"), actor == Actor::Anonymous ? kNobody : userOf(actor));
}

enum class Act {
    Read,      // rows of the target that match `where`: their number
    Insert,    // one row of `values`: "1", or "no" when the rules refuse it
    Update,    // `values` into the rows that match `where`: how many changed, or "no"
    Delete,    // the rows that match `where`: how many went
    Call,      // the function with the arguments `values`: "ok" (a set: its number of rows), or "no"
    Upload,    // a new object at key `where` of the bucket: "yes" or "no"
    Fetch,     // the object at key `where` through the API: "yes" or "no"
    Remove,    // the object at key `where`: "yes" when it went
    Served,    // the object at key `where` at its public address, to anyone: "yes" or "no"
    Uploader,  // who the object at key `where` names as its uploader: a user id, "none", or "no" (not seen)
};

inline const QString kNo = QStringLiteral("no");
inline const QString kSkip = QStringLiteral("-");  // the actor does not try this row

struct Row {
    QString target;  // a table or view, "rpc:<function>" or "bucket:<name>"
    Act act;
    QString where;   // "column=value&..." (value "null" or "notnull" test for null); a bucket's object key
    QString values;  // a JSON object, with the placeholders of fill()
    std::array<QString, 4> expected;  // for the owner, member, stranger and anonymous, in that order
    bool needsVectors = false;        // runs only where the database has vectors
    bool hostedOnly = false;  // a helper of the hosted policies, which the embedded engine has none of

    QString expectedFor(Actor actor) const {
        switch (actor) {
            case Actor::Owner:
                return expected[0];
            case Actor::Member:
                return expected[1];
            case Actor::Stranger:
                return expected[2];
            case Actor::Anonymous:
                return expected[3];
        }
        return {};
    }
};

inline std::string describe(const Row& row, Actor actor) {
    static const char* const verbs[] = {
        "reads",   "inserts into", "updates", "deletes from", "calls",
        "uploads", "fetches",      "removes", "is served",    "reads the uploader of"};
    return std::string(actorName(actor)) + ' ' + verbs[int(row.act)] + ' ' + row.target.toStdString() + " [" +
           row.where.toStdString() + "] " + row.values.toStdString();
}

// Fixed ids of the rows the cases make.
inline QString rowId(int n) {
    return QStringLiteral("d0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Rows the API cannot write (nobody writes chat rooms), put in place before the cases as the database's
// owner; the same SQL for SQLite and PostgreSQL.
inline QString seedSql() {
    return QStringLiteral(
               "INSERT INTO chat_rooms (id, last_read_at, last_message_time) VALUES ('%1', "
               "'{\"%2\": \"2026-01-01T00:00:00+00:00\", \"%3\": \"2026-01-01T00:00:00+00:00\"}', "
               "'2026-01-02T00:00:00+00:00')")
        .arg(rowId(900), kOwner, kMember);
}

// The vector of the rows and queries that have one.
inline const QString kVector = QStringLiteral("[1,0,0]");

inline QList<Row> rows() {
    const QString note = rowId(1), secretNote = rowId(2), folder = rowId(3), relation = rowId(4);
    const QString fork = rowId(5), edit = rowId(6), otherFork = rowId(7), request = rowId(8);
    const QString mention = rowId(9), canvas = rowId(10), pdf = rowId(11), chat = rowId(12);
    const QString openSpace = rowId(13), teamSpace = rowId(14), ownSpace = rowId(15), leftSpace = rowId(16);
    const QString board = rowId(17), anonymousBoard = rowId(18), comment = rowId(19), reply = rowId(20);
    const QString noteComment = rowId(21), appointment = rowId(22), project = rowId(23), todo = rowId(24);
    const QString script = rowId(25), secretScript = rowId(26), flow = rowId(27), secretFlow = rowId(28);
    const QString otherRequest = rowId(29), chunk = rowId(30), document = rowId(31);
    const QString anonymousComment = rowId(32), anonymousNoteComment = rowId(33), lateComment = rowId(34);
    const QString openRequest = rowId(35);
    const QString no = kNo, skip = kSkip;
    return {
        // profiles are public; e-mail addresses are for signed-in users; private columns for the owner
        {"users",
         Act::Insert,
         {},
         QString(R"({"id": "{me}", "user_name": "{me}", "email": "{me}@mail.test"})"),
         {"1", "1", "1", no}},
        {"users", Act::Insert, {}, QString(R"({"id": "{owner}", "user_name": "x"})"), {skip, no, no, no}},
        {"users", Act::Read, {}, {}, {"3", "3", "3", "3"}},
        {"users", Act::Read, "email=notnull", {}, {"3", "3", "3", "0"}},
        {"users", Act::Update, "id={owner}", QString(R"({"openai_api_key": "sk-1"})"), {"1", "0", "0", "0"}},
        {"users", Act::Read, "openai_api_key=notnull", {}, {"1", "0", "0", "0"}},
        {"users",
         Act::Update,
         "id={owner}",
         QString(R"({"id": "f0000000-0000-4000-8000-00000000000f"})"),
         {no, "0", "0", "0"}},
        {"users", Act::Delete, "id={owner}", {}, {skip, "0", "0", "0"}},
        // folders are their creator's
        {"folders",
         Act::Insert,
         {},
         QString(R"({"id": ")" + folder + R"(", "creator_id": "{owner}"})"),
         {"1", no, no, no}},
        {"folders", Act::Read, {}, {}, {"1", "0", "0", "0"}},
        {"folders", Act::Update, {}, QString(R"({"folder_name": "f"})"), {"1", "0", "0", "0"}},
        // notes: shared ones are read by all, written by their creator, who cannot give them away
        {"notes",
         Act::Insert,
         {},
         QString(R"({"id": ")" + note + R"(", "creator_id": "{owner}", "is_shared": true, "folder_id": ")" +
                 folder + R"("})"),
         {"1", no, no, no}},
        {"notes",
         Act::Insert,
         {},
         QString(R"({"id": ")" + secretNote + R"(", "creator_id": "{owner}"})"),
         {"1", no, no, no}},
        {"notes", Act::Read, {}, {}, {"2", "1", "1", "1"}},
        {"notes", Act::Update, {}, QString(R"({"title": "t"})"), {"2", "0", "0", "0"}},
        {"notes", Act::Update, "id=" + note, QString(R"({"creator_id": "{other}"})"), {no, "0", "0", "0"}},
        {"note_likes",
         Act::Insert,
         {},
         QString(R"({"note_id": ")" + note + R"(", "user_id": "{me}"})"),
         {"1", "1", "1", no}},
        {"note_likes",
         Act::Insert,
         {},
         QString(R"({"note_id": ")" + secretNote + R"(", "user_id": "{me}"})"),
         {"1", no, no, no}},
        {"note_likes", Act::Read, {}, {}, {"4", "3", "3", "3"}},
        {"note_likes", Act::Delete, "user_id={other}", {}, {"0", "0", "1", "0"}},
        {"notes", Act::Read, "likes_count=2", {}, {"1", "1", "1", "1"}},
        {"note_relations",
         Act::Insert,
         {},
         QString(R"({"id": ")" + relation + R"(", "source_note_id": ")" + note + R"(", "target_note_id": ")" +
                 secretNote + R"(", "creator_id": "{owner}"})"),
         {"1", no, no, no}},
        {"note_relations", Act::Read, {}, {}, {"1", "1", "1", "1"}},
        {"note_relations",
         Act::Update,
         {},
         QString(R"({"target_note_id": ")" + note + R"("})"),
         {"1", "0", "0", "0"}},
        // forks: of a readable note, by their creator; merge requests name two of the requester's own forks
        {"note_forks",
         Act::Insert,
         {},
         QString(R"({"id": ")" + fork + R"(", "creator_id": "{member}", "original_note_id": ")" + note +
                 R"("})"),
         {no, "1", no, no}},
        {"note_forks",
         Act::Insert,
         {},
         QString(R"({"id": ")" + edit + R"(", "creator_id": "{member}", "original_note_id": ")" + note +
                 R"("})"),
         {no, "1", no, no}},
        {"note_forks",
         Act::Insert,
         {},
         QString(R"({"id": ")" + otherFork + R"(", "creator_id": "{me}", "original_note_id": ")" + note +
                 R"("})"),
         {skip, skip, "1", no}},
        {"note_forks",
         Act::Insert,
         {},
         QString(R"({"creator_id": "{me}", "original_note_id": ")" + secretNote + R"("})"),
         {skip, no, no, no}},
        {"note_forks", Act::Read, {}, {}, {"3", "2", "1", "0"}},
        {"note_forks", Act::Update, {}, QString(R"({"title": "x"})"), {"0", "0", "0", "0"}},
        {"merge_requests",
         Act::Insert,
         {},
         QString(R"({"id": ")" + otherRequest + R"(", "creator_id": "{me}", "original_note_id": ")" + note +
                 R"(", "previous_version_note_id": ")" + fork + R"(", "forked_note_id": ")" + edit + R"("})"),
         {no, skip, no, no}},
        {"merge_requests",
         Act::Insert,
         {},
         QString(R"({"id": ")" + request + R"(", "creator_id": "{me}", "original_note_id": ")" + note +
                 R"(", "previous_version_note_id": ")" + fork + R"(", "forked_note_id": ")" + edit + R"("})"),
         {skip, "1", no, no}},
        {"merge_requests", Act::Read, {}, {}, {"1", "1", "0", "0"}},
        {"merge_requests", Act::Update, {}, QString(R"({"title": "better"})"), {skip, "1", "0", "0"}},
        {"merge_requests", Act::Update, {}, QString(R"({"title": "the owner's"})"), {no, skip, skip, skip}},
        {"merge_requests", Act::Update, {}, QString(R"({"creator_id": "{owner}"})"), {no, no, "0", "0"}},
        {"merge_requests", Act::Update, {}, QString(R"({"status": "merged"})"), {"1", no, "0", "0"}},
        {"merge_requests", Act::Update, {}, QString(R"({"status": "open"})"), {no, "0", "0", "0"}},
        {"merge_requests", Act::Read, {}, {}, {"1", "1", "1", "1"}},
        {"note_forks", Act::Read, {}, {}, {"3", "2", "3", "2"}},
        // mentions: read by both ends; the recipient changes only the read state
        {"mentions",
         Act::Insert,
         {},
         QString(R"({"id": ")" + mention + R"(", "comment_id": ")" + rowId(800) +
                 R"(", "from_user_id": "{member}", "to_user_id": "{owner}", "board_id": ")" + rowId(801) +
                 R"(", "content": "hi"})"),
         {no, "1", no, no}},
        {"mentions", Act::Read, {}, {}, {"1", "1", "0", "0"}},
        {"mentions", Act::Update, {}, QString(R"({"content": "forged"})"), {no, "0", "0", "0"}},
        {"mentions", Act::Update, {}, QString(R"({"from_user_id": "{other}"})"), {no, "0", "0", "0"}},
        {"mentions", Act::Update, {}, QString(R"({"is_read": true})"), {"1", "0", "0", "0"}},
        {"mentions", Act::Delete, {}, {}, {"0", "0", "0", "0"}},
        // follows: visible to signed-in users, written as oneself
        {"user_follows",
         Act::Insert,
         {},
         QString(R"({"follower_id": "{me}", "following_id": "{owner}"})"),
         {skip, "1", "1", no}},
        {"user_follows",
         Act::Insert,
         {},
         QString(R"({"follower_id": "{owner}", "following_id": "{me}"})"),
         {skip, no, no, no}},
        {"user_follows", Act::Read, {}, {}, {"2", "2", "2", "0"}},
        {"user_follows", Act::Delete, "follower_id={member}", {}, {"0", "1", "0", "0"}},
        // canvases: like notes
        {"canvases",
         Act::Insert,
         {},
         QString(R"({"id": ")" + canvas + R"(", "creator_id": "{owner}", "is_shared": true})"),
         {"1", no, no, no}},
        {"canvases", Act::Insert, {}, QString(R"({"creator_id": "{owner}"})"), {"1", no, no, no}},
        {"canvases", Act::Read, {}, {}, {"2", "1", "1", "1"}},
        {"canvases", Act::Update, {}, QString(R"({"title": "c"})"), {"2", "0", "0", "0"}},
        // PDFs, their chunks, chats and their messages are their owner's alone
        {"pdf_documents",
         Act::Insert,
         {},
         QString(R"({"id": ")" + pdf + R"(", "user_id": "{owner}", "file_name": "a.pdf"})"),
         {"1", no, no, no}},
        {"pdf_documents", Act::Read, {}, {}, {"1", "0", "0", "0"}},
        {"pdf_documents", Act::Update, {}, QString(R"({"status": "done"})"), {"1", "0", "0", "0"}},
        {"pdf_vectors",
         Act::Insert,
         {},
         QString(R"({"id": ")" + chunk + R"(", "pdf_id": ")" + pdf +
                 R"(", "chunk_index": 0, "embedding": ")" + kVector + R"("})"),
         {"1", no, no, no},
         true},
        {"pdf_vectors", Act::Read, {}, {}, {"1", "0", "0", "0"}, true},
        {"pdf_vectors", Act::Update, {}, QString(R"({"content": "c"})"), {"1", "0", "0", "0"}, true},
        {"rpc:match_pdf_documents",
         Act::Call,
         {},
         QString(R"({"query_embedding": ")" + kVector + R"(", "match_threshold": 0.5, "match_count": 5})"),
         {"1", "0", "0", "0"},
         true},
        {"llm_chats",
         Act::Insert,
         {},
         QString(R"({"id": ")" + chat + R"(", "user_id": "{owner}", "created_at": "2026-01-01T00:00:00"})"),
         {"1", no, no, no}},
        {"llm_chats", Act::Read, {}, {}, {"1", "0", "0", "0"}},
        {"llm_chats", Act::Update, {}, QString(R"({"title": "t"})"), {"1", "0", "0", "0"}},
        {"llm_chat_messages",
         Act::Insert,
         {},
         QString(R"({"chat_id": ")" + chat + R"(", "user_id": "{me}", "role": "Human"})"),
         {"1", no, no, no}},
        {"llm_chat_messages", Act::Read, {}, {}, {"1", "0", "0", "0"}},
        {"llm_chat_messages", Act::Update, {}, QString(R"({"content": "c"})"), {"1", "0", "0", "0"}},
        // spaces: read as their visibility says; a new one's storage folder is empty, and stays its own
        {"spaces",
         Act::Insert,
         {},
         QString(R"({"id": ")" + openSpace +
                 R"(", "owner_id": "{owner}", "visibility": "public", "storage_id": "s-open"})"),
         {"1", no, no, no}},
        {"spaces",
         Act::Insert,
         {},
         QString(R"({"id": ")" + teamSpace +
                 R"(", "owner_id": "{owner}", "visibility": "members_only", "storage_id": "s-team"})"),
         {"1", no, no, no}},
        {"spaces",
         Act::Insert,
         {},
         QString(R"({"id": ")" + ownSpace +
                 R"(", "owner_id": "{owner}", "visibility": "private", "storage_id": "s-own"})"),
         {"1", no, no, no}},
        {"spaces",
         Act::Insert,
         {},
         QString(R"({"id": ")" + leftSpace +
                 R"(", "owner_id": "{owner}", "visibility": "private", "storage_id": "s-left"})"),
         {"1", no, no, no}},
        {"space_members",
         Act::Insert,
         {},
         QString(R"({"space_id": ")" + teamSpace + R"(", "user_id": "{member}"})"),
         {"1", no, no, no}},
        {"space_members",
         Act::Insert,
         {},
         QString(R"({"space_id": ")" + ownSpace + R"(", "user_id": "{member}"})"),
         {"1", no, no, no}},
        {"space_members", Act::Read, {}, {}, {"2", "2", "0", "0"}},
        {"space_members", Act::Update, {}, QString(R"({"role": "admin"})"), {"2", "0", "0", "0"}},
        {"spaces", Act::Read, {}, {}, {"4", "2", "1", "1"}},
        {"spaces", Act::Update, "id=" + openSpace, QString(R"({"title": "open"})"), {"1", "0", "0", "0"}},
        {"spaces",
         Act::Update,
         "id=" + openSpace,
         QString(R"({"storage_id": "s-moved"})"),
         {no, "0", "0", "0"}},
        {"bucket:space_files", Act::Upload, "s-left/left.txt", {}, {"yes", skip, skip, skip}},
        {"spaces", Act::Delete, "id=" + leftSpace, {}, {"1", "0", "0", "0"}},
        {"spaces",
         Act::Insert,
         {},
         QString(R"({"owner_id": "{me}", "storage_id": "s-left"})"),
         {no, no, no, no}},
        {"bucket:space_files", Act::Fetch, "s-left/left.txt", {}, {"no", "no", "no", "no"}},
        {"space_files",
         Act::Insert,
         {},
         QString(R"({"file_id": "f1", "space_id": ")" + teamSpace + R"("})"),
         {"1", no, no, no}},
        {"space_files",
         Act::Insert,
         {},
         QString(R"({"file_id": "f2", "space_id": ")" + openSpace + R"("})"),
         {"1", no, no, no}},
        {"space_files", Act::Read, {}, {}, {"2", "2", "1", "1"}},
        {"space_files", Act::Update, {}, QString(R"({"title": "t"})"), {"2", "0", "0", "0"}},
        {"space_documents",
         Act::Insert,
         {},
         QString(R"({"id": ")" + document + R"(", "space_id": ")" + teamSpace +
                 R"(", "file_id": "f1", "embedding": ")" + kVector + R"("})"),
         {"1", no, no, no},
         true},
        {"space_documents", Act::Read, {}, {}, {"1", "1", "0", "0"}, true},
        {"space_documents", Act::Update, {}, QString(R"({"content": "c"})"), {"1", "0", "0", "0"}, true},
        {"rpc:match_space_documents",
         Act::Call,
         {},
         QString(R"({"query_embedding": ")" + kVector + R"(", "match_threshold": 0.5, "match_count": 5})"),
         {"1", "1", "0", "0"},
         true},
        {"rpc:space_is_readable",
         Act::Call,
         {},
         QString(R"({"p_space_id": ")" + teamSpace + R"("})"),
         {"ok", "ok", "ok", "ok"},
         false,
         true},
        {"rpc:space_is_owned",
         Act::Call,
         {},
         QString(R"({"p_space_id": ")" + teamSpace + R"("})"),
         {"ok", "ok", "ok", "ok"},
         false,
         true},
        {"rpc:space_has_member",
         Act::Call,
         {},
         QString(R"({"p_space_id": ")" + teamSpace + R"("})"),
         {"ok", "ok", "ok", "ok"},
         false,
         true},
        {"space_files",
         Act::Insert,
         {},
         QString(R"({"file_id": "f3", "space_id": ")" + openSpace + R"("})"),
         {"1", no, no, no},
         true},
        {"rpc:delete_space_file",
         Act::Call,
         {},
         QString(R"({"space_id_param": ")" + openSpace + R"(", "file_id_param": "f3"})"),
         {"ok", no, no, no},
         true},
        {"space_files", Act::Read, {}, {}, {"2", "2", "1", "1"}},
        // storage: avatars and note images under one's own name, board images by anyone signed in, PDFs their
        // owner's alone and never public, space files as their space allows
        {"bucket:avatars", Act::Upload, "avatar_{me}", {}, {"yes", "yes", "yes", "no"}},
        {"bucket:avatars", Act::Upload, "avatar_{owner}.x", {}, {"no", "no", "no", "no"}},
        {"bucket:avatars", Act::Remove, "avatar_{owner}", {}, {"yes", "no", "no", "no"}},
        {"bucket:avatars", Act::Served, "avatar_{member}", {}, {"yes", "yes", "yes", "yes"}},
        {"bucket:note-images", Act::Upload, "{me}/1.png", {}, {"yes", "yes", "yes", "no"}},
        {"bucket:note-images", Act::Upload, "{owner}/2.png", {}, {skip, "no", "no", "no"}},
        {"bucket:note-images", Act::Remove, "{owner}/1.png", {}, {"yes", "no", "no", "no"}},
        {"bucket:note-images", Act::Served, "{member}/1.png", {}, {"yes", "yes", "yes", "yes"}},
        {"bucket:board_images", Act::Upload, "b-{me}.png", {}, {"yes", "yes", "yes", "no"}},
        // a post may be anonymous: its pictures name nobody, not even to their uploader
        {"bucket:board_images", Act::Uploader, "b-{member}.png", {}, {"none", "none", "none", "none"}},
        {"bucket:board_images", Act::Remove, "b-{owner}.png", {}, {"yes", "no", "no", "no"}},
        {"bucket:board_images", Act::Served, "b-{member}.png", {}, {"yes", "yes", "yes", "yes"}},
        {"bucket:pdf-documents", Act::Upload, "{me}/{me}_a.pdf", {}, {"yes", "yes", "yes", "no"}},
        {"bucket:pdf-documents", Act::Upload, "{owner}/{owner}_b.pdf", {}, {skip, "no", "no", "no"}},
        {"bucket:pdf-documents", Act::Fetch, "{owner}/{owner}_a.pdf", {}, {"yes", "no", "no", "no"}},
        {"bucket:pdf-documents", Act::Served, "{owner}/{owner}_a.pdf", {}, {"no", "no", "no", "no"}},
        {"bucket:pdf-documents", Act::Remove, "{owner}/{owner}_a.pdf", {}, {"yes", "no", "no", "no"}},
        {"bucket:space_files", Act::Upload, "s-team/{me}.txt", {}, {"yes", "yes", "no", "no"}},
        {"bucket:space_files", Act::Fetch, "s-team/{owner}.txt", {}, {"yes", "yes", "no", "no"}},
        {"bucket:space_files", Act::Served, "s-team/{owner}.txt", {}, {"no", "no", "no", "no"}},
        {"bucket:space_files", Act::Remove, "s-team/{owner}.txt", {}, {"yes", "no", "no", "no"}},
        // the board: posts and comments read by signed-in users, written and deleted by their author
        {"boards",
         Act::Insert,
         {},
         QString(R"({"id": ")" + board + R"(", "creator_id": "{owner}", "title": "t"})"),
         {"1", no, no, no}},
        {"boards",
         Act::Insert,
         {},
         QString(R"({"id": ")" + anonymousBoard +
                 R"(", "creator_id": "{owner}", "is_anonymous": true, "anonymous_name": "익명"})"),
         {"1", no, no, no}},
        {"boards", Act::Read, {}, {}, {"2", "2", "2", "0"}},
        // an anonymous row's author is known to the author alone, who still edits and deletes it
        {"boards", Act::Read, "id=" + anonymousBoard + "&creator_id=notnull", {}, {"0", "0", "0", "0"}},
        {"anonymous_authors", Act::Read, "board_id=" + anonymousBoard, {}, {"1", "0", "0", "0"}},
        {"anonymous_authors",
         Act::Insert,
         {},
         QString(R"({"author_id": "{me}", "board_id": ")" + board + R"("})"),
         {no, no, no, no}},
        {"anonymous_authors", Act::Update, {}, QString(R"({"author_id": "{other}"})"), {"0", "0", "0", "0"}},
        {"boards",
         Act::Update,
         "id=" + anonymousBoard,
         QString(R"({"creator_id": "{owner}"})"),
         {no, "0", "0", "0"}},
        {"boards", Act::Update, {}, QString(R"({"title": "u"})"), {"2", "0", "0", "0"}},
        {"like_boards",
         Act::Insert,
         {},
         QString(R"({"board_id": ")" + board + R"(", "user_id": "{me}"})"),
         {"1", "1", "1", no}},
        {"like_boards", Act::Read, {}, {}, {"3", "3", "3", "0"}},
        {"like_boards", Act::Delete, "user_id={member}", {}, {"0", "1", "0", "0"}},
        {"boards", Act::Read, "like_count=2", {}, {"1", "1", "1", "0"}},
        {"comments",
         Act::Insert,
         {},
         QString(R"({"id": ")" + comment + R"(", "board_id": ")" + board + R"(", "creator_id": "{owner}"})"),
         {"1", no, no, no}},
        {"comments",
         Act::Insert,
         {},
         QString(R"({"id": ")" + reply + R"(", "board_id": ")" + board +
                 R"(", "creator_id": "{me}", "parent_id": ")" + comment + R"("})"),
         {skip, skip, "1", no}},
        {"comments",
         Act::Insert,
         {},
         QString(R"({"id": ")" + anonymousComment + R"(", "board_id": ")" + board +
                 R"(", "creator_id": "{me}", "is_anonymous": true})"),
         {"1", skip, skip, no}},
        {"comments", Act::Read, {}, {}, {"3", "3", "3", "0"}},
        {"comments", Act::Read, "id=" + anonymousComment + "&creator_id=notnull", {}, {"0", "0", "0", "0"}},
        {"anonymous_authors", Act::Read, "comment_id=" + anonymousComment, {}, {"1", "0", "0", "0"}},
        // a reply to an anonymous comment mentions its author, whom the replier never reads
        {"rpc:mention_anonymous_author",
         Act::Call,
         {},
         QString(R"({"comment_id_param": ")" + anonymousComment + R"(", "board_id_param": ")" + board +
                 R"(", "content_param": "re"})"),
         {"ok", "ok", "ok", no}},
        {"rpc:mention_anonymous_author",
         Act::Call,
         {},
         QString(R"({"comment_id_param": ")" + comment + R"(", "board_id_param": ")" + board +
                 R"(", "content_param": "re"})"),
         {"ERROR P0002", "ERROR P0002", "ERROR P0002", no}},
        {"mentions", Act::Read, "comment_id=" + anonymousComment, {}, {"2", "0", "0", "0"}},
        {"comments", Act::Update, {}, QString(R"({"content": "x"})"), {"0", "0", "0", "0"}},
        {"like_comments",
         Act::Insert,
         {},
         QString(R"({"comment_id": ")" + reply + R"(", "board_id": ")" + board + R"(", "user_id": "{me}"})"),
         {"1", "1", "1", no}},
        {"like_comments", Act::Read, {}, {}, {"3", "3", "3", "0"}},
        {"like_comments", Act::Delete, "user_id={owner}", {}, {"1", "0", "0", "0"}},
        {"comments", Act::Delete, "id=" + reply, {}, {"0", "0", "1", "0"}},
        {"like_comments", Act::Read, {}, {}, {"0", "0", "0", "0"}},
        // chat rooms are read by their members alone, written by nobody through the API
        {"chat_rooms", Act::Read, {}, {}, {"1", "1", "0", "0"}},
        {"chat_rooms", Act::Insert, {}, QString(R"({"last_read_at": {}})"), {no, no, no, no}},
        {"chat_rooms", Act::Update, {}, QString(R"({"last_read_at": {}})"), {"0", "0", "0", "0"}},
        // comments on notes: where the note is read, by their author
        {"note_comments",
         Act::Insert,
         {},
         QString(R"({"id": ")" + noteComment + R"(", "note_id": ")" + note +
                 R"(", "creator_id": "{owner}"})"),
         {"1", no, no, no}},
        {"note_comments",
         Act::Insert,
         {},
         QString(R"({"note_id": ")" + secretNote + R"(", "creator_id": "{me}"})"),
         {skip, no, no, no}},
        {"note_comments",
         Act::Insert,
         {},
         QString(R"({"id": ")" + anonymousNoteComment + R"(", "note_id": ")" + note +
                 R"(", "creator_id": "{me}", "is_anonymous": true})"),
         {"1", skip, skip, no}},
        {"note_comments", Act::Read, {}, {}, {"2", "2", "2", "2"}},
        {"note_comments",
         Act::Read,
         "id=" + anonymousNoteComment + "&creator_id=notnull",
         {},
         {"0", "0", "0", "0"}},
        // a mention of an anonymous note comment's author stays hidden from its senders when the note is no
        // longer shared
        {"rpc:mention_anonymous_author",
         Act::Call,
         {},
         QString(R"({"comment_id_param": ")" + anonymousNoteComment + R"(", "board_id_param": ")" + note +
                 R"(", "content_param": "re"})"),
         {"ok", "ok", "ok", no}},
        {"mentions", Act::Read, "comment_id=" + anonymousNoteComment, {}, {"2", "0", "0", "0"}},
        {"notes", Act::Update, "id=" + note, QString(R"({"is_shared": false})"), {"1", "0", "0", "0"}},
        {"mentions", Act::Read, "comment_id=" + anonymousNoteComment, {}, {"2", "0", "0", "0"}},
        {"notes", Act::Update, "id=" + note, QString(R"({"is_shared": true})"), {"1", "0", "0", "0"}},
        {"anonymous_authors", Act::Read, {}, {}, {"3", "0", "0", "0"}},
        {"anonymous_authors", Act::Delete, {}, {}, {"0", "0", "0", "0"}},
        {"note_comments", Act::Update, {}, QString(R"({"content": "x"})"), {"0", "0", "0", "0"}},
        // the calendar: an appointment is read by its partners and their followers; a project by its creator
        // and collaborators, who change its title and completion but never who owns or shares it
        {"appointments",
         Act::Insert,
         {},
         QString(
             R"({"id": ")" + appointment +
             R"(", "creator_id": "{owner}", "partner_id": ["{owner}"], "title": "a", "color": "#000000", "created_at": "2026-01-01T00:00:00", "start_time": "2026-01-02T00:00:00", "end_time": "2026-01-02T01:00:00"})"),
         {"1", no, no, no}},
        {"appointments", Act::Read, {}, {}, {"1", "0", "1", "0"}},
        {"appointments", Act::Update, {}, QString(R"({"title": "b"})"), {"1", "0", "0", "0"}},
        {"projects",
         Act::Insert,
         {},
         QString(
             R"({"id": ")" + project +
             R"(", "creator_id": "{owner}", "title": "p", "collaborators": ["{member}"], "created_at": "2026-01-01T00:00:00"})"),
         {"1", no, no, no}},
        {"projects", Act::Read, {}, {}, {"1", "1", "0", "0"}},
        {"projects_with_user", Act::Read, {}, {}, {"0", "1", "0", "0"}},
        {"projects",
         Act::Update,
         {},
         QString(R"({"title": "q", "is_completed": true})"),
         {"1", "1", "0", "0"}},
        {"projects",
         Act::Update,
         {},
         QString(R"({"creator_id": "{member}", "collaborators": []})"),
         {no, no, "0", "0"}},
        {"projects",
         Act::Update,
         {},
         QString(R"({"collaborators": ["{member}", "{other}"]})"),
         {"1", no, "0", "0"}},
        {"projects_with_user", Act::Read, {}, {}, {"0", "1", "1", "0"}},
        {"project_todos",
         Act::Insert,
         {},
         QString(R"({"id": ")" + todo + R"(", "project_id": ")" + project +
                 R"(", "content": "t", "created_at": "2026-01-01T00:00:00"})"),
         {skip, "1", skip, no}},
        {"project_todos", Act::Read, {}, {}, {"1", "1", "1", "0"}},
        {"project_todos", Act::Update, {}, QString(R"({"is_completed": true})"), {"1", "1", "1", "0"}},
        // scripts and templates: read by their owner or when public, written by their owner; likes and uses
        // as oneself, a template's use once per user
        {"custom_scripts",
         Act::Insert,
         {},
         QString(
             R"({"id": ")" + script +
             R"(", "user_id": "{owner}", "name": "s", "is_public": true, "created_at": "2026-01-01T00:00:00", "updated_at": "2026-01-01T00:00:00"})"),
         {"1", no, no, no}},
        {"custom_scripts",
         Act::Insert,
         {},
         QString(
             R"({"id": ")" + secretScript +
             R"(", "user_id": "{owner}", "name": "s", "created_at": "2026-01-01T00:00:00", "updated_at": "2026-01-01T00:00:00"})"),
         {"1", no, no, no}},
        {"custom_scripts", Act::Read, {}, {}, {"2", "1", "1", "1"}},
        {"custom_scripts", Act::Update, {}, QString(R"({"name": "t"})"), {"2", "0", "0", "0"}},
        {"custom_script_cells",
         Act::Insert,
         {},
         QString(
             R"({"script_id": ")" + secretScript +
             R"(", "cell_order": 0, "created_at": "2026-01-01T00:00:00", "updated_at": "2026-01-01T00:00:00"})"),
         {"1", no, no, no}},
        {"custom_script_cells", Act::Read, {}, {}, {"1", "0", "0", "0"}},
        {"custom_script_cells", Act::Update, {}, QString(R"({"code_content": "x"})"), {"1", "0", "0", "0"}},
        {"rpc:update_custom_script",
         Act::Call,
         {},
         QString(
             R"({"script_id_param": ")" + script +
             R"(", "name_param": "n", "description_param": "", "is_public_param": true, "share_level_param": "view_only", "cells_param": ["x = 1"], "now_param": "2026-01-02T00:00:00"})"),
         {"ok", no, no, no}},
        {"custom_script_cells", Act::Read, {}, {}, {"2", "1", "1", "1"}},
        {"custom_script_likes",
         Act::Insert,
         {},
         QString(R"({"script_id": ")" + script + R"(", "user_id": "{me}"})"),
         {"1", "1", "1", no}},
        {"custom_script_likes",
         Act::Insert,
         {},
         QString(R"({"script_id": ")" + secretScript + R"(", "user_id": "{me}"})"),
         {skip, no, no, no}},
        {"custom_script_likes", Act::Read, {}, {}, {"1", "1", "1", "0"}},
        {"custom_script_usage",
         Act::Insert,
         {},
         QString(R"({"script_id": ")" + script + R"(", "user_id": "{me}", "action_type": "run"})"),
         {"1", "1", "1", no}},
        {"custom_script_usage", Act::Read, {}, {}, {"1", "1", "1", "0"}},
        {"custom_scripts", Act::Read, "usage_count=3", {}, {"1", "1", "1", "1"}},
        {"automation_templates",
         Act::Insert,
         {},
         QString(
             R"({"id": ")" + flow +
             R"(", "created_by": "{owner}", "name": "f", "is_public": true, "created_at": "2026-01-01T00:00:00", "updated_at": "2026-01-01T00:00:00"})"),
         {"1", no, no, no}},
        {"automation_templates",
         Act::Insert,
         {},
         QString(
             R"({"id": ")" + secretFlow +
             R"(", "created_by": "{owner}", "name": "f", "created_at": "2026-01-01T00:00:00", "updated_at": "2026-01-01T00:00:00"})"),
         {"1", no, no, no}},
        {"automation_templates", Act::Read, {}, {}, {"2", "1", "1", "1"}},
        {"automation_templates", Act::Update, {}, QString(R"({"name": "g"})"), {"2", "0", "0", "0"}},
        {"automation_template_likes",
         Act::Insert,
         {},
         QString(R"({"template_id": ")" + flow + R"(", "user_id": "{me}"})"),
         {"1", "1", "1", no}},
        {"automation_template_likes",
         Act::Insert,
         {},
         QString(R"({"template_id": ")" + secretFlow + R"(", "user_id": "{me}"})"),
         {skip, no, no, no}},
        {"automation_template_likes", Act::Read, {}, {}, {"1", "1", "1", "0"}},
        {"automation_template_usage",
         Act::Insert,
         {},
         QString(R"({"template_id": ")" + flow + R"(", "user_id": "{me}", "action_type": "use_template"})"),
         {"1", "1", "1", no}},
        {"automation_template_usage",
         Act::Insert,
         {},
         QString(R"({"template_id": ")" + flow + R"(", "user_id": "{me}", "action_type": "use_template"})"),
         {"ERROR 23505", "ERROR 23505", "ERROR 23505", no}},
        {"automation_template_usage", Act::Read, {}, {}, {"1", "1", "1", "0"}},
        {"automation_templates", Act::Read, "usage_count=3", {}, {"1", "1", "1", "1"}},
        // the member search: signed-in users find others
        {"rpc:search_users", Act::Call, {}, QString(R"({"query_text": "mail.test"})"), {"2", "2", "2", "0"}},
        // deleting: each row by its owner alone
        {"comments", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        // ... and once the anonymous comment is deleted by its author
        {"mentions", Act::Read, "comment_id=" + anonymousComment, {}, {"2", "0", "0", "0"}},
        // a post's author answers an anonymous comment under the post, then deletes the post
        {"comments",
         Act::Insert,
         {},
         QString(R"({"id": ")" + lateComment + R"(", "board_id": ")" + board +
                 R"(", "creator_id": "{me}", "is_anonymous": true})"),
         {skip, "1", skip, no}},
        {"rpc:mention_anonymous_author",
         Act::Call,
         {},
         QString(R"({"comment_id_param": ")" + lateComment + R"(", "board_id_param": ")" + board +
                 R"(", "content_param": "re"})"),
         {"ok", skip, skip, skip}},
        {"mentions", Act::Read, "comment_id=" + lateComment, {}, {"0", "1", "0", "0"}},
        {"note_comments", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        {"boards", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        {"mentions", Act::Read, "comment_id=" + lateComment, {}, {"0", "1", "0", "0"}},
        {"anonymous_authors", Act::Read, {}, {}, {"0", "0", "0", "0"}},
        {"like_boards", Act::Read, {}, {}, {"0", "0", "0", "0"}},
        {"appointments", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"project_todos", Act::Delete, {}, {}, {"0", "0", "1", "0"}},
        {"projects", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"custom_script_cells", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        {"custom_script_likes", Act::Delete, {}, {}, {"1", "1", "1", "0"}},
        {"custom_script_usage", Act::Delete, {}, {}, {"0", "0", "0", "0"}},
        {"custom_scripts", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        {"automation_template_likes", Act::Delete, {}, {}, {"1", "1", "1", "0"}},
        {"automation_template_usage", Act::Delete, {}, {}, {"0", "0", "0", "0"}},
        {"automation_templates", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        // the owner deletes her note while one merge request on it is open and one closed: the requests stay
        // their creator's, on no note
        {"merge_requests",
         Act::Insert,
         {},
         QString(R"({"id": ")" + openRequest + R"(", "creator_id": "{me}", "original_note_id": ")" + note +
                 R"(", "previous_version_note_id": ")" + fork + R"(", "forked_note_id": ")" + edit + R"("})"),
         {skip, "1", skip, skip}},
        {"merge_requests", Act::Read, "status=open&original_note_id=" + note, {}, {"1", "1", "0", "0"}},
        {"notes", Act::Delete, "id=" + note, {}, {"1", "0", "0", "0"}},
        {"merge_requests", Act::Read, "original_note_id=null", {}, {"0", "2", "0", "0"}},
        {"merge_requests", Act::Delete, {}, {}, {"0", "2", "0", "0"}},
        {"note_forks", Act::Delete, {}, {}, {"0", "2", "1", "0"}},
        {"note_relations", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"llm_chat_messages", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"llm_chats", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"pdf_vectors", Act::Delete, {}, {}, {"1", "0", "0", "0"}, true},
        {"pdf_documents", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"canvases", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        {"space_documents", Act::Delete, {}, {}, {"1", "0", "0", "0"}, true},
        {"space_files", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        {"space_members", Act::Delete, "space_id=" + ownSpace, {}, {"0", "1", "0", "0"}},
        {"rpc:delete_space_complete",
         Act::Call,
         {},
         QString(R"({"space_id_param": ")" + teamSpace + R"("})"),
         {"ok", no, "ERROR P0002", "ERROR P0002"}},
        {"spaces", Act::Delete, {}, {}, {"2", "0", "0", "0"}},
        {"space_members", Act::Read, {}, {}, {"0", "0", "0", "0"}},
        {"notes", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"note_likes", Act::Read, {}, {}, {"0", "0", "0", "0"}},
        {"folders", Act::Delete, {}, {}, {"1", "0", "0", "0"}},
        {"user_follows", Act::Delete, {}, {}, {"0", "0", "1", "0"}},
        {"users", Act::Delete, "id={me}", {}, {"1", "1", "1", "0"}},
    };
}

}  // namespace norv::test::access_rules
