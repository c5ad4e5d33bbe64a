#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "app/features/calendar/services/google_calendar_link.h"
#include "platform/state/state.h"

namespace app {

// The Google side of the user's appointments, kept as an outbox. The row is the user's data: a command
// stores its change in the row at once and marks it for Google (`google_pending`); the outbox sends the
// marked changes in the background and, in a synchronisation pass, reads Google's changes back into the
// rows. Passes never overlap.
//
// A change Google did not take now (no answer, a busy answer, a renewal that got neither) stays marked, and
// the pass stops there: it is sent again when the network comes back, on a timer that waits longer each time
// while changes wait, and at every pass the calendar screen asks for. A change Google refuses for good (no
// right to the event, the link revoked) is said with its reason and stays on the row. New events get ids
// chosen here, so that an insert sent twice makes one event.
//
// It lives for the process: changes go out while another screen is open.
class CalendarOutbox : public QObject {
    Q_OBJECT

public:
    // How long a sync trigger holds back the next: one pass per window.
    static constexpr std::chrono::milliseconds kThrottle{2000};
    // The first wait before trying a waiting change again, doubled after each try up to the longest.
    static constexpr std::chrono::milliseconds kFirstRetry{std::chrono::seconds(30)};
    static constexpr std::chrono::milliseconds kLongestRetry{std::chrono::minutes(15)};

    CalendarOutbox();
    ~CalendarOutbox() override;
    CalendarOutbox(const CalendarOutbox&) = delete;
    CalendarOutbox& operator=(const CalendarOutbox&) = delete;

    // The user linked Google and has not switched it off: the link is connected, or the profile last read
    // says linked (also when Google gave no answer to the renewal). A row made then waits for its event.
    bool linked() const;
    // What the profile says, as the screen's restore read it.
    void setLinked(bool linked);
    // Google did not take the last try, or the link waits to be renewed: a change made now waits.
    bool waiting() const;
    // How many of the user's changes wait for Google, as last counted.
    int pendingCount() const;
    bool running() const;

    // Asks for a pass that also reads Google's changes, held back by the throttle (the screen's start, a
    // resume or show of the program).
    void triggerSync();
    // A command stored a change: the waiting changes are sent at once, in the background.
    void changeStored();
    // The first page the screen's import listed: the next pass reads on from it rather than asking again.
    void setOpeningListing(GoogleEventWindow window);
    // Runs passes until none is asked for; a pass asked for while one runs runs after it. `withListing`: the
    // pass reads Google's changes too, after sending.
    QCoro::Task<void> run(bool withListing);

    // The texts a refusal is said with.
    static QString refusalText(const QString& title, const QString& reason);
    static const QString& linkRevokedText();

signals:
    // A run of passes ended (none runs or is asked for).
    void passesFinished();
    void pendingCountChanged(int count);
    // A change stored since the last pass could not reach Google now: it waits.
    void changeWaits();
    // Google refused a change for good; the text says why, for the user.
    void changeRefused(const QString& message);

private:
    struct Shared;

    QCoro::Task<void> pass(bool withListing);
    void scheduleRetry();
    void networkReturned();

    std::shared_ptr<Shared> shared_;
};

// The process's outbox; the calendar screen's commands and passes go through it.
extern const norv::Provider<std::shared_ptr<CalendarOutbox>> calendarOutboxProvider;

}  // namespace app
