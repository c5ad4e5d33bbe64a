#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/channels/messenger.h"
#include "platform/richtext/controller.h"
#include "platform/system/app_lifecycle.h"
#include "platform/system/preferences.h"
#include "tests/app/notes/note_screen_fixture.h"

namespace app::test {

// A note screen state of its own, with the messages it shows recorded and a shown widget for its dialogs.
class NoteSaveFixture : public NoteScreenFixture {
protected:
    void SetUp() override {
        NoteScreenFixture::SetUp();
        NoteScreenState::forgetQuestionsPutAside();
    }
    void TearDown() override {
        state.reset();
        host.reset();
        NoteScreenState::forgetQuestionsPutAside();
        NoteScreenFixture::TearDown();
    }

    NoteScreenState& start() {
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        host->show();
        {
            // Everything the loads' answers reach is in place before the worker answers them: the recovery
            // check that follows the loads asks through the dialog host.
            const std::unique_ptr<WorkerGate> gate = holdWorker();
            state = std::make_unique<NoteScreenState>(&lifecycle);
            record(*state);
            state->setMessageSink([this](const QString& text, bool error) {
                messages.append(text);
                lastMessageWasError = error;
            });
            state->setDialogHost(host.get());
        }
        return *state;
    }

    // Starts the state and opens the note at `index` once the lists are in.
    NoteScreenState& startWith(qint64 index) {
        NoteScreenState& s = start();
        EXPECT_TRUE(waitLoaded());
        wait(s.selectNote(index));
        return s;
    }

    norv::richtext::RichTextController& editor() const { return *state->controller(); }
    QString shown() const { return state->controller()->document().toPlainText(); }

    static QJsonObject storedNote(const QString& id) { return storedRow(QStringLiteral("notes"), id); }
    static QString storedText(const QString& id) {
        QString text;
        for (const QJsonValue& op : storedNote(id).value(QStringLiteral("content")).toArray())
            text += op.toObject().value(QStringLiteral("insert")).toString();
        return text;
    }

    static norv::Preferences& preferences() { return *wait(norv::Preferences::instance()); }
    // The newest copy of the note, and all of them, the oldest first.
    static std::optional<QString> copyOf(const QString& noteId) {
        const QStringList copies = copiesOf(noteId);
        return copies.isEmpty() ? std::nullopt : std::optional<QString>(copies.last());
    }
    static QStringList copiesOf(const QString& noteId) {
        QStringList copies;
        for (const QString& key : NoteScreenState::tempNoteKeys(preferences(), noteId))
            copies.append(preferences().getString(key).value_or(QString()));
        return copies;
    }
    // Puts a copy into the store as an earlier run left it.
    static void leaveCopy(const QString& noteId, const QString& content, qint64 time,
                          std::optional<QString> title = std::nullopt) {
        wait(preferences().setString(NoteScreenState::getTempNoteKey(noteId), content));
        wait(preferences().setInt(NoteScreenState::getTempNoteTimestampKey(noteId), time));
        if (title) wait(preferences().setString(NoteScreenState::getTempNoteTitleKey(noteId), *title));
    }

    // Refuses (or lets through again) every write of a note row.
    void refuseNoteUpdates(bool refused) {
        tables->table = QStringLiteral("notes");
        tables->operation = norv::backend::Operation::Update;
        tables->refuse = refused;
    }

    norv::Messenger messenger;
    norv::AppLifecycle lifecycle{&messenger};
    std::unique_ptr<NoteScreenState> state;
    std::unique_ptr<QWidget> host;
    QStringList messages;
    bool lastMessageWasError = false;
};

}  // namespace app::test
