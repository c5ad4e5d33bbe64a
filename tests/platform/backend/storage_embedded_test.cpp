/*
 * Exercises the embedded storage end to end, mostly through StorageClient, on the temporary data
 * folder that the fixture sets up. Tests upload objects and then look at them from the outside: by
 * download, by listing, by the StorageError of a refused call, or by the files left on disk. The
 * signed-in user is the fixture's `user` field, which the bucket rules read through a callback, so
 * a test switches users by assigning it. Object keys therefore have to fit the rules of their
 * bucket, such as starting with the user's id.
 */
#include <QDateTime>
#include <QFile>

#include "tests/platform/backend/storage_fixture.h"
#include "tests/support/wait.h"

namespace norv::test::storage {
namespace {

using backend::FileObject;
using backend::FileOptions;
using backend::SearchOptions;
using backend::StorageError;

// Keeps the order of the objects, so comparing the result checks sorting as well as content.
QStringList names(const QList<FileObject>& objects) {
    QStringList result;
    for (const FileObject& object : objects) result.append(object.name);
    return result;
}

TEST_F(StorageTest, UploadThenDownloadGivesTheSameBytes) {
    // The length is given because the data holds a zero byte, at which the constructor would
    // otherwise stop after 8 bytes. The 16 bytes take in the literal's own closing zero too.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0binary", 16);
    const backend::UploadResult result =
        wait(client->from(QStringLiteral("board_images")).upload(QStringLiteral("1700000000000.png"), bytes));
    EXPECT_FALSE(result.id.isEmpty());
    EXPECT_EQ(result.path, QStringLiteral("1700000000000.png"));
    EXPECT_EQ(result.fullPath, QStringLiteral("board_images/1700000000000.png"));
    EXPECT_EQ(
        wait(client->from(QStringLiteral("board_images")).download(QStringLiteral("1700000000000.png"))),
        bytes);
}

TEST_F(StorageTest, UploadFileReadsTheLocalFile) {
    const QString local = writeFile(QStringLiteral("picked.JPG"), "jpeg bytes");
    auto bucket = client->from(QStringLiteral("board_images"));
    wait(bucket.uploadFile(QStringLiteral("1700000000001"), local));
    EXPECT_EQ(wait(bucket.download(QStringLiteral("1700000000001"))), QByteArray("jpeg bytes"));
    const QList<FileObject> listed = wait(bucket.list());
    ASSERT_EQ(listed.size(), 1);
    // The object name has no extension: the local file's name decides the type.
    EXPECT_EQ(listed[0].metadata.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/jpeg"));

    // An unreadable local file is reported as a StorageError like a refused upload, so callers
    // need only one kind of error handling.
    const StorageError missing = failureOf<StorageError>(
        bucket.uploadFile(QStringLiteral("x"), dir.filePath(QStringLiteral("gone.png"))));
    EXPECT_EQ(missing.statusCode, QStringLiteral("400"));
}

TEST_F(StorageTest, SecondUploadCollidesUnlessUpserted) {
    auto bucket = client->from(QStringLiteral("avatars"));
    // The avatars bucket accepts a user's picture only under avatar_ followed by that user's own
    // id.
    const QString key = QStringLiteral("avatar_") + kUserA;
    // The object's name has no extension to take a picture type from.
    FileOptions picture;
    picture.contentType = QStringLiteral("image/png");
    const backend::UploadResult first = wait(bucket.upload(key, "first", picture));

    const StorageError collision = failureOf<StorageError>(bucket.upload(key, "second", picture));
    EXPECT_EQ(collision.statusCode, QStringLiteral("409"));
    EXPECT_EQ(collision.error, QStringLiteral("Duplicate"));
    EXPECT_EQ(collision.message, QStringLiteral("The resource already exists"));
    // The refused upload must not have touched the stored bytes.
    EXPECT_EQ(wait(bucket.download(key)), QByteArray("first"));

    FileOptions upsert = picture;
    upsert.upsert = true;
    const backend::UploadResult replaced = wait(bucket.upload(key, "second", upsert));
    // Replacing keeps the object's identity: the id from the first upload stays valid while the
    // content changes.
    EXPECT_EQ(replaced.id, first.id);
    EXPECT_EQ(wait(bucket.download(key)), QByteArray("second"));
    // An update replaces the object without the upsert flag; these are the same options with which
    // the second upload collided.
    wait(bucket.update(key, "third", picture));
    EXPECT_EQ(wait(bucket.download(key)), QByteArray("third"));
}

TEST_F(StorageTest, ContentTypeAndCacheControlAreKept) {
    struct Case {
        QString key;
        QString cacheControl;
        QString contentType;
        QString storedType;
        QString storedCache;
    };
    // An empty content type is filled in from the key's extension, or with
    // application/octet-stream when there is none, while a given type wins over the extension. A
    // cache control made of digits is stored as max-age, so 60 becomes max-age=60; other text such
    // as no-store is kept as it is.
    const QList<Case> cases = {
        {QStringLiteral("a.png"), QStringLiteral("3600"), QString(), QStringLiteral("image/png"),
         QStringLiteral("max-age=3600")},
        {QStringLiteral("b.png"), QStringLiteral("60"), QStringLiteral("text/plain; charset=utf-8"),
         QStringLiteral("text/plain; charset=utf-8"), QStringLiteral("max-age=60")},
        {QStringLiteral("c"), QStringLiteral("no-store"), QString(),
         QStringLiteral("application/octet-stream"), QStringLiteral("no-store")},
        {QStringLiteral("d.pdf"), QStringLiteral("3600"), QString(), QStringLiteral("application/pdf"),
         QStringLiteral("max-age=3600")},
    };
    // A bucket that takes any type.
    auto bucket = client->from(QStringLiteral("pdf-documents"));
    for (const Case& c : cases) {
        FileOptions options;
        options.cacheControl = c.cacheControl;
        options.contentType = c.contentType;
        wait(bucket.upload(kUserA + u'/' + c.key, c.key.toUtf8() + "-bytes", options));
    }
    const QList<FileObject> listed = wait(bucket.list(kUserA));
    // The next loop pairs listed objects with cases by index, so the cases must stand in the name
    // order that the listing returns. A differing count would also make the indexing run out of
    // range, hence the assertion.
    ASSERT_EQ(names(listed), (QStringList{"a.png", "b.png", "c", "d.pdf"}));
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].key.toStdString());
        const QJsonObject metadata = listed[i].metadata;
        EXPECT_EQ(metadata.value(QStringLiteral("mimetype")).toString(), cases[i].storedType);
        EXPECT_EQ(metadata.value(QStringLiteral("cacheControl")).toString(), cases[i].storedCache);
        // The content is the key plus "-bytes", which is 6 bytes: a.png gives 5 + 6 = 11. This
        // works because the keys are plain ASCII, with one byte per character.
        EXPECT_EQ(metadata.value(QStringLiteral("size")).toInteger(), cases[i].key.size() + 6);
        EXPECT_FALSE(listed[i].createdAt.isEmpty());
        EXPECT_EQ(listed[i].updatedAt, listed[i].createdAt);
    }
}

// A bucket's limits hold whatever the uploading client checked, and no content type but a plain one is kept
// anywhere: it is written into the heads of public responses.
TEST_F(StorageTest, UploadsKeepToTheirBucketsSizeAndTypesAndToAPlainContentType) {
    struct Case {
        QString bucket;
        QString key;
        QString contentType;
        qint64 size;
        QString statusCode;  // empty: stored
    };
    // 64 MiB is 67108864 bytes. An object of exactly this size is stored and one byte more is
    // refused with 413.
    const qint64 limit = 64 * 1024 * 1024;
    const QString own = kUserA + u'/';
    // Types are matched without regard to case, so IMAGE/JPEG passes. With no type given, the
    // extension decides: 5.html is refused by the picture bucket but 9.html is stored in
    // pdf-documents, which takes any type. Even there a type with a line break is refused, also
    // when the break sits inside a quoted parameter.
    const QList<Case> cases = {
        {QStringLiteral("board_images"), QStringLiteral("1.png"), QString(), 10, {}},
        {QStringLiteral("board_images"), QStringLiteral("2"), QStringLiteral("image/webp"), limit, {}},
        {QStringLiteral("board_images"), QStringLiteral("3"), QStringLiteral("IMAGE/JPEG"), 10, {}},
        {QStringLiteral("board_images"), QStringLiteral("4"), QStringLiteral("image/png"), limit + 1,
         QStringLiteral("413")},
        {QStringLiteral("board_images"), QStringLiteral("5.html"), QString(), 10, QStringLiteral("415")},
        {QStringLiteral("board_images"), QStringLiteral("6"), QStringLiteral("image/svg+xml"), 10,
         QStringLiteral("415")},
        {QStringLiteral("board_images"), QStringLiteral("7"), QString(), 10, QStringLiteral("415")},
        {QStringLiteral("note-images"), own + QStringLiteral("8.pdf"), QString(), 10, QStringLiteral("415")},
        {QStringLiteral("avatars"), QStringLiteral("avatar_") + kUserA, QStringLiteral("text/html"), 10,
         QStringLiteral("415")},
        {QStringLiteral("pdf-documents"), own + QStringLiteral("9.html"), QString(), 10, {}},
        {QStringLiteral("pdf-documents"), own + QStringLiteral("10"),
         QStringLiteral("image/png\r\nX-Injected: 1"), 10, QStringLiteral("415")},
        {QStringLiteral("pdf-documents"), own + QStringLiteral("11"), QStringLiteral("text/html; a=\"\n\""),
         10, QStringLiteral("415")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.bucket + u' ' + c.key + u' ' + c.contentType).toStdString());
        FileOptions options;
        options.contentType = c.contentType;
        auto uploading = client->from(c.bucket).upload(c.key, QByteArray(c.size, 'x'), options);
        if (c.statusCode.isEmpty()) {
            wait(uploading);
            EXPECT_EQ(wait(client->from(c.bucket).download(c.key)).size(), c.size);
            continue;
        }
        const StorageError refused = failureOf<StorageError>(std::move(uploading));
        EXPECT_EQ(refused.statusCode, c.statusCode);
        // The refused type may itself contain a line break, as in keys 10 and 11, and that must
        // not be carried into the message.
        EXPECT_FALSE(refused.message.contains(u'\n'));
        // A refusal leaves no object behind, not even an empty or partial one.
        EXPECT_EQ(failureOf<StorageError>(client->from(c.bucket).download(c.key)).statusCode,
                  QStringLiteral("404"));
    }
}

TEST_F(StorageTest, ListingShowsOneFolderLevel) {
    auto bucket = client->from(QStringLiteral("pdf-documents"));
    const QString home = kUserA + u'/';
    // Folders are never created on their own; they follow from the slashes in the keys. Thus
    // sub/c.pdf and sub/deeper/d.pdf together give a single entry sub in the listing of the user's
    // folder.
    for (const char* key : {"b.pdf", "a.pdf", "sub/c.pdf", "sub/deeper/d.pdf", "Second/e.pdf", "sub2/f.pdf"})
        wait(bucket.upload(home + QLatin1String(key), key));

    const QList<FileObject> top = wait(bucket.list(kUserA));
    // Names sort by character code, which puts the capital S of Second before a.pdf. Folders are
    // mixed in with the objects rather than grouped.
    EXPECT_EQ(names(top), (QStringList{"Second", "a.pdf", "b.pdf", "sub", "sub2"}));
    for (const FileObject& entry : top) {
        SCOPED_TRACE(entry.name.toStdString());
        // A folder is told apart by having neither metadata nor a creation time, since no stored
        // object stands behind it.
        const bool folder = !entry.name.endsWith(QStringLiteral(".pdf"));
        EXPECT_EQ(entry.isFolder(), folder);
        EXPECT_EQ(entry.metadata.isEmpty(), folder);
        EXPECT_EQ(entry.createdAt.isEmpty(), folder);
    }
    EXPECT_EQ(names(wait(bucket.list(home + QStringLiteral("sub")))), (QStringList{"c.pdf", "deeper"}));
    EXPECT_EQ(names(wait(bucket.list(QString()))), (QStringList{kUserA}));
    // A folder that does not exist is simply empty, not an error.
    EXPECT_TRUE(wait(bucket.list(QStringLiteral("nobody"))).isEmpty());

    struct Case {
        int limit;
        int offset;
        QString search;
        QString order;
        QStringList expected;
    };
    // Search ignores case, and paging applies after filtering and sorting. Searching for "s" in
    // descending order gives sub2, sub, Second, so limit 1 with offset 1 yields sub. Without a
    // search, offset 2 skips Second and a.pdf.
    const QList<Case> cases = {
        {2, 0, {}, QStringLiteral("asc"), {"Second", "a.pdf"}},
        {2, 2, {}, QStringLiteral("asc"), {"b.pdf", "sub"}},
        {100, 4, {}, QStringLiteral("asc"), {"sub2"}},
        {100, 0, QStringLiteral("SU"), QStringLiteral("asc"), {"sub", "sub2"}},
        {100, 0, QStringLiteral("s"), QStringLiteral("desc"), {"sub2", "sub", "Second"}},
        {1, 1, QStringLiteral("s"), QStringLiteral("desc"), {"sub"}},
    };
    for (const Case& c : cases) {
        SearchOptions options;
        options.limit = c.limit;
        options.offset = c.offset;
        options.search = c.search;
        options.sortBy.order = c.order;
        EXPECT_EQ(names(wait(bucket.list(kUserA, options))), c.expected)
            << c.limit << " " << c.offset << " " << c.search.toStdString() << " " << c.order.toStdString();
    }
}

TEST_F(StorageTest, ListingByTimePutsFoldersLastAscending) {
    auto bucket = client->from(QStringLiteral("board_images"));
    // The older object has the later name, so a listing that wrongly sorted by name would put
    // a-new first and fail.
    wait(bucket.upload(QStringLiteral("z-old"), "1", picture()));
    // Objects are stamped with the wall clock's milliseconds: the next upload must come at a later one.
    const QDateTime uploaded = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > uploaded; }));
    wait(bucket.upload(QStringLiteral("a-new"), "2", picture()));
    wait(bucket.upload(QStringLiteral("folder/x"), "3", picture()));
    SearchOptions options;
    options.sortBy.column = QStringLiteral("created_at");
    // The folder has no creation time and comes after the dated objects when ascending. Descending
    // reverses the whole list, so it then comes first.
    EXPECT_EQ(names(wait(bucket.list({}, options))), (QStringList{"z-old", "a-new", "folder"}));
    options.sortBy.order = QStringLiteral("desc");
    EXPECT_EQ(names(wait(bucket.list({}, options))), (QStringList{"folder", "a-new", "z-old"}));
}

TEST_F(StorageTest, RemoveGivesTheRemovedObjectsAndDeletesTheirBytes) {
    auto bucket = client->from(QStringLiteral("board_images"));
    wait(bucket.upload(QStringLiteral("1.png"), "one"));
    wait(bucket.upload(QStringLiteral("2.png"), "two"));
    // The folder also holds files of the storage itself, so the test compares counts instead of
    // expecting a fixed number.
    const QStringList before = allFiles();

    // A key with no object is skipped: the call still succeeds, and the result names only what was
    // really removed.
    const QList<FileObject> removed =
        wait(bucket.remove({QStringLiteral("1.png"), QStringLiteral("missing.png")}));
    ASSERT_EQ(names(removed), (QStringList{"1.png"}));
    EXPECT_EQ(removed[0].bucketId, QStringLiteral("board_images"));
    EXPECT_EQ(removed[0].owner, kUserA);
    // Exactly one file fewer shows that the bytes went too, and not just the object's record.
    EXPECT_EQ(allFiles().size(), before.size() - 1);

    const StorageError gone = failureOf<StorageError>(bucket.download(QStringLiteral("1.png")));
    EXPECT_EQ(gone.statusCode, QStringLiteral("404"));
    EXPECT_EQ(gone.message, QStringLiteral("Object not found"));
    EXPECT_EQ(wait(bucket.download(QStringLiteral("2.png"))), QByteArray("two"));
    EXPECT_EQ(names(wait(bucket.list())), (QStringList{"2.png"}));
}

TEST_F(StorageTest, UnknownBucketIsNotFound) {
    const StorageError error =
        failureOf<StorageError>(client->from(QStringLiteral("nope")).upload(QStringLiteral("a"), "x"));
    EXPECT_EQ(error.statusCode, QStringLiteral("404"));
    EXPECT_EQ(error.message, QStringLiteral("Bucket not found"));
    // Listing an unknown bucket fails as well, unlike listing an unknown folder in a known bucket,
    // which gives an empty list.
    EXPECT_EQ(failureOf<StorageError>(client->from(QStringLiteral("nope")).list()).message,
              QStringLiteral("Bucket not found"));
}

// A wrong path to the declarations must not read as a broken file.
TEST_F(StorageTest, MissingOrBrokenBucketDeclarationsAreToldApart) {
    // Only the broken folder is created; the absent one is left out so that its declarations
    // cannot be found.
    QDir(dir.path()).mkpath(QStringLiteral("broken/storage"));
    const QString broken = writeFile(QStringLiteral("broken/storage/buckets.json"), "{not json");
    const struct {
        QString schema;
        QString file;
        const char* said;
    } cases[] = {
        {dir.filePath(QStringLiteral("absent")), dir.filePath(QStringLiteral("absent/storage/buckets.json")),
         "missing bucket declarations"},
        {dir.filePath(QStringLiteral("broken")), broken, "malformed bucket declarations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // Constructing the storage must not throw for bad declarations; the error arrives with the
        // first call, here list. The separate data folder keeps this storage apart from the one
        // the fixture has open.
        backend::StorageClient storage(std::make_shared<backend::EmbeddedStorage>(
            dir.filePath(QStringLiteral("other")), c.schema, [] { return kUserA; }));
        const StorageError error = failureOf<StorageError>(storage.from(QStringLiteral("avatars")).list());
        EXPECT_TRUE(error.message.startsWith(QString::fromUtf8(c.said) + u' ' + c.file))
            << error.message.toStdString();
    }
}

TEST_F(StorageTest, KeysThatCouldLeaveTheBucketAreRefused) {
    // Besides plain parent steps, the keys cover percent-encoded dots and separators, backslashes,
    // control characters, non-ASCII letters, the empty key and one character over the length
    // limit. The key with a zero character needs its length of 7, or it would end at the zero and
    // become the valid key "a".
    const QList<QString> keys = {
        QStringLiteral("../outside.png"),
        QStringLiteral("a/../../outside.png"),
        QStringLiteral(".."),
        QStringLiteral("./a.png"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("a//b.png"),
        QStringLiteral("a/"),
        QStringLiteral("..\\outside.png"),
        QStringLiteral("a%2F..%2F..%2Foutside"),
        QStringLiteral("%2E%2E/outside"),
        QStringLiteral("a%5Cb"),
        QString::fromUtf16(u"a\0b.png", 7),
        QStringLiteral("a\nb.png"),
        QStringLiteral("a\tb"),
        QString::fromUtf8("사진.png"),
        QString(),
        QString(1025, u'a'),
    };
    // The transport is called directly because the client cleans paths first: a//b.png or a/ would
    // reach the storage as valid keys and never test its own check.
    auto* storage = transport.get();
    // An accepted upload comes before the snapshot, so the later comparison also covers an
    // existing object and its file.
    wait(client->from(QStringLiteral("board_images")).upload(QStringLiteral("inside.png"), "in"));
    const QStringList before = allFiles();
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const StorageError error = failureOf<StorageError>(
            storage->upload(QStringLiteral("board_images"), key, "escape", backend::UploadHeaders{}));
        EXPECT_EQ(error.statusCode, QStringLiteral("400"));
        EXPECT_EQ(error.code, QStringLiteral("InvalidKey"));
        EXPECT_EQ(error.message, QStringLiteral("Invalid key: ") + key);
        // Reading is refused with the same code as writing, before the question of whether such an
        // object exists.
        EXPECT_EQ(failureOf<StorageError>(storage->download(QStringLiteral("board_images"), key)).code,
                  QStringLiteral("InvalidKey"));
    }
    // None of the refused keys may have added, removed or renamed a file anywhere under the
    // temporary folder, which includes the places just outside the data folder.
    EXPECT_EQ(allFiles(), before);
    // The longest key allowed still works.
    wait(storage->upload(QStringLiteral("board_images"), QString(1024, u'k'), "long", pictureHeaders()));
}

TEST_F(StorageTest, BucketRulesDecideWhoWritesWhere) {
    struct Case {
        QString bucket;
        QString user;
        QString key;
        bool allowed;
    };
    // avatars wants the user's own id in the object name, pdf-documents and note-images want it as
    // the first folder, and board_images takes uploads from anyone signed in. The signed-out
    // avatar_ case matters because an empty id appended to the prefix gives exactly that key, and
    // it must still be refused.
    const QList<Case> cases = {
        {QStringLiteral("avatars"), kUserA, QStringLiteral("avatar_") + kUserA, true},
        {QStringLiteral("avatars"), kUserA, QStringLiteral("avatar_") + kUserB, false},
        {QStringLiteral("avatars"), QString(), QStringLiteral("avatar_"), false},
        {QStringLiteral("pdf-documents"), kUserA,
         kUserA + QStringLiteral("/") + kUserA + QStringLiteral("_doc.pdf"), true},
        {QStringLiteral("pdf-documents"), kUserA,
         kUserB + QStringLiteral("/") + kUserB + QStringLiteral("_doc.pdf"), false},
        {QStringLiteral("pdf-documents"), kUserA, QStringLiteral("loose.pdf"), false},
        {QStringLiteral("note-images"), kUserB, kUserB + QStringLiteral("/1700000000000.png"), true},
        {QStringLiteral("note-images"), kUserB, kUserA + QStringLiteral("/1700000000000.png"), false},
        {QStringLiteral("note-images"), kUserB, QStringLiteral("1700000000001.png"), false},
        {QStringLiteral("note-images"), QString(), QStringLiteral("x/1700000000001.png"), false},
        {QStringLiteral("board_images"), kUserA, QStringLiteral("1700000000002"), true},
        {QStringLiteral("board_images"), QString(), QStringLiteral("1700000000003"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.bucket + u' ' + c.user + u' ' + c.key).toStdString());
        // The fixture's callback returns the current value of this field, so the change reaches
        // the same client and storage without reopening them.
        user = c.user;
        auto bucket = client->from(c.bucket);
        if (c.allowed) {
            // The picture type is passed because some keys have no extension, and a missing type
            // would be refused with 415 in the picture buckets, hiding the rule under test.
            wait(bucket.upload(c.key, "ok", picture()));
            EXPECT_EQ(wait(bucket.download(c.key)), QByteArray("ok"));
        } else {
            const StorageError error = failureOf<StorageError>(bucket.upload(c.key, "no", picture()));
            EXPECT_EQ(error.statusCode, QStringLiteral("403"));
            EXPECT_EQ(error.message, QStringLiteral("new row violates row-level security policy"));
        }
    }
}

TEST_F(StorageTest, OnlyTheUploaderReplacesOrRemovesASharedBucketObject) {
    auto bucket = client->from(QStringLiteral("board_images"));
    wait(bucket.upload(QStringLiteral("1.png"), "mine"));

    user = kUserB;
    FileOptions upsert;
    upsert.upsert = true;
    // Upserting over another user's object is refused outright, even though the bucket lets this
    // user upload new objects.
    EXPECT_EQ(failureOf<StorageError>(bucket.upload(QStringLiteral("1.png"), "theirs", upsert)).statusCode,
              QStringLiteral("403"));
    // Removing another user's object does not fail; it reports nothing removed. A caller has to
    // look at the returned list to know whether the object is gone.
    EXPECT_TRUE(wait(bucket.remove({QStringLiteral("1.png")})).isEmpty());
    EXPECT_EQ(wait(bucket.download(QStringLiteral("1.png"))), QByteArray("mine"));

    user = kUserA;
    EXPECT_EQ(wait(bucket.remove({QStringLiteral("1.png")})).size(), 1);
}

TEST_F(StorageTest, ObjectsSurviveReopeningTheDataFolder) {
    wait(client->from(QStringLiteral("board_images")).upload(QStringLiteral("kept.png"), "kept"));
    // The client shares ownership of the transport, so both must be released for the storage to
    // close. SetUp then opens a new one on the same folder; without the resets, the old storage
    // would still be open while the new one was being built.
    client.reset();
    transport.reset();
    SetUp();
    EXPECT_EQ(wait(client->from(QStringLiteral("board_images")).download(QStringLiteral("kept.png"))),
              QByteArray("kept"));
}

TEST_F(StorageTest, UploadPathsAreCleanedAsTheHostedClientDoes) {
    auto bucket = client->from(QStringLiteral("board_images"));
    // Leading, trailing and doubled slashes are dropped, and the result reports the cleaned path,
    // which is the one to store for later use.
    const backend::UploadResult result = wait(bucket.upload(QStringLiteral("/dir//a.png/"), "x", picture()));
    EXPECT_EQ(result.path, QStringLiteral("dir/a.png"));
    // Download cleans its path too, so a leading slash still finds dir/a.png.
    EXPECT_EQ(wait(bucket.download(QStringLiteral("/dir/a.png"))), QByteArray("x"));
}

}  // namespace
}  // namespace norv::test::storage
