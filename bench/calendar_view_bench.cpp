// Times the calendar view over 5,000 appointments, beside the same view without them:
//  - month view (6 weeks): data to the first painted frame, and a repaint;
//  - timeline week with 30 rows: a tile dragged by 120 synthetic moves a second, each move's handling and
//    the paint it asks for counted as one frame;
//  - one stream emission of 5,000 rows turned into shown items (GUI-thread part: items, data, layout) beside
//    a plain loop reading the same rows into models.
// Month cells and tiles are drawn by the calendar screen's own painters. Figures are printed beside their
// targets.
//
//   calendar_view_bench [--seed N] [--moves N]

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "app/common/local_zone_file.h"
#include "app/features/calendar/models/appointment_model.h"
#include "app/features/calendar/views/calendar_painters.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "platform/calendar/calendar_view_widget.h"

namespace {

using namespace norv::calendar;

// A fixed day, a Wednesday, so that the views and the generated rows cover the same dates on each
// run whatever today is.
const QDate kDisplay(2026, 3, 4);

// The ids user-0, user-1 and so on are the ones makeAppointmentRows puts into partner_id, so both
// must be given the same row count for each appointment to find its row. Hues step by 37 degrees
// and wrap: row 10 gets 370 % 360 = 10.
QList<CalendarResource> makeResources(int count) {
    QList<CalendarResource> rows;
    for (int r = 0; r < count; ++r)
        rows.append(CalendarResource{QStringLiteral("user-%1").arg(r), QStringLiteral("사용자 %1").arg(r),
                                     QColor::fromHsv((r * 37) % 360, 160, 220), std::nullopt});
    return rows;
}

// Appointments of 30 minutes to 3 hours spread over `days` days from `first`, each in one or two rows.
QList<QJsonObject> makeAppointmentRows(int count, QDate first, int days, int rowCount, unsigned seed) {
    // One generator feeds all four draws in a fixed order, so equal arguments give equal rows.
    // Adding or reordering a draw changes the rows that follow it.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> day(0, days - 1);
    // Counts quarter hours, not minutes: 0 to 95, so the latest start is 95 * 15 minutes = 23:45
    // and the addSecs on QTime does not wrap past midnight.
    std::uniform_int_distribution<int> minute(0, 24 * 4 - 1);
    std::uniform_int_distribution<int> length(2, 12);
    std::uniform_int_distribution<int> row(0, rowCount - 1);
    QList<QJsonObject> rows;
    for (int i = 0; i < count; ++i) {
        const QDateTime start(first.addDays(day(random)), QTime(0, 0).addSecs(minute(random) * 15 * 60));
        // The end is computed on the date and time together, so it carries into the next day: a
        // 23:45 start with a length of 12 quarters ends at 02:45.
        const QDateTime end = start.addSecs(length(random) * 15 * 60);
        QJsonArray partners{QStringLiteral("user-%1").arg(row(random))};
        // One row in five draws a second partner, 1,000 of 5,000. The draw is not compared with
        // the first, so both may name the same user.
        if (i % 5 == 0) partners.append(QStringLiteral("user-%1").arg(row(random)));
        rows.append(QJsonObject{{"id", QStringLiteral("a-%1").arg(i)},
                                {"creator_id", "user-0"},
                                {"partner_id", partners},
                                {"title", QStringLiteral("일정 %1").arg(i)},
                                {"location", ""},
                                {"detail_content", ""},
                                {"color", "#43a047"},
                                {"created_at", "2026-03-01T08:00:00"},
                                {"start_time", start.toString(Qt::ISODate)},
                                {"end_time", end.toString(Qt::ISODate)}});
    }
    return rows;
}

// Takes each row through the model to the shown item, the same two conversions that emissionBench
// times apart. The month and timeline benches call it before their clocks start.
QList<CalendarItem> itemsOf(const QList<QJsonObject>& rows) {
    QList<CalendarItem> items;
    items.reserve(rows.size());
    for (const QJsonObject& row : rows)
        items.append(app::CalendarScreenState::itemOf(app::AppointmentModel::fromJson(row)));
    return items;
}

// Sorts its own copy, so the caller's samples keep their order. The rank is rounded to the nearest
// index: for 200 samples the median is index 0.5 * 199 + 0.5 = 100 and p99 is index 197. Empty
// input returns 0 before size() - 1 could wrap around.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Uses repaint() because it paints before it returns; update() would only queue the paint and the
// clock would miss it.
double timeRepaint(CalendarViewWidget& view) {
    QElapsedTimer clock;
    clock.start();
    view.viewport()->repaint();
    return clock.nsecsElapsed() / 1e6;
}

// Measures the full and the empty grid on one widget of one size, so that the ratio shows what the
// appointments add. The controller is declared before the view and so outlives it.
void monthBench(const QList<CalendarItem>& items) {
    CalendarController controller;
    controller.setDisplayDate(QDateTime(kDisplay, QTime(9, 0)));
    controller.setView(CalendarView::Month);
    CalendarViewWidget view(&controller);
    CalendarViewCallbacks callbacks;
    callbacks.paintMonthCell = app::calendar_painters::paintMonthCell;
    view.setCallbacks(callbacks);
    view.resize(1344, 880);
    view.show();
    // Lets the events caused by show() run now, and the discarded repaint after it takes the cost
    // of the very first paint, so neither lands in the first-frame figure.
    QCoreApplication::processEvents();
    timeRepaint(view);

    QElapsedTimer clock;
    clock.start();
    // The first-frame clock spans both handing over the data and the paint that follows it. The
    // items were built by the caller and are not part of it.
    view.setData(items, {});
    view.viewport()->repaint();
    const double firstFrame = clock.nsecsElapsed() / 1e6;
    std::vector<double> full;
    for (int i = 0; i < 200; ++i) full.push_back(timeRepaint(view));
    // Empties the same view for the baseline; it must come after the full repaints have been
    // collected.
    view.setData({}, {});
    std::vector<double> empty;
    for (int i = 0; i < 200; ++i) empty.push_back(timeRepaint(view));
    const double fullMedian = percentile(full, 0.5);
    const double emptyMedian = percentile(empty, 0.5);
    std::printf("month view, %lld appointments in 6 weeks\n", qlonglong(items.size()));
    std::printf("  data to first painted frame  %7.2f ms   (target <= 50 ms)\n", firstFrame);
    std::printf("  repaint median / p99         %7.2f / %.2f ms   (target <= 8 ms)\n", fullMedian,
                percentile(full, 0.99));
    std::printf("  empty grid median            %7.2f ms   ratio %.2fx   (target <= 2x)\n", emptyMedian,
                fullMedian / std::max(1e-6, emptyMedian));
}

// Times are in milliseconds except `seconds`, which is the length of the whole run with the waits
// between moves. `frames` holds one entry per move.
struct DragFigures {
    double firstFrame;
    std::vector<double> frames;
    double seconds;
};

// Adds one tile of its own to the given items and drags that, so a call with no items still
// performs the same drag and can serve as the baseline.
DragFigures dragOnce(const QList<CalendarItem>& items, const QList<CalendarResource>& rows, int moves) {
    CalendarController controller;
    controller.setDisplayDate(QDateTime(kDisplay, QTime(8, 0)));
    controller.setView(CalendarView::TimelineWeek);
    CalendarViewWidget view(&controller);
    CalendarViewCallbacks callbacks;
    callbacks.paintAppointment = app::calendar_painters::paintTile;
    // The drop is answered at once with false; the bench has nowhere to store a moved appointment.
    callbacks.onDragEnd = [](const DragEndDetails&, MoveDone done) { done(false); };
    view.setCallbacks(callbacks);
    view.resize(1344, 880);
    view.show();
    QCoreApplication::processEvents();
    QList<CalendarItem> data = items;
    CalendarItem dragged;
    dragged.id = QStringLiteral("dragged");
    dragged.startTime = QDateTime(kDisplay, QTime(9, 0));
    dragged.endTime = QDateTime(kDisplay, QTime(10, 0));
    dragged.subject = QStringLiteral("끌리는 일정");
    dragged.color = QColor(0x8b, 0xc3, 0x4a);
    // Needs at least four resources, as at(3) requires the index to exist; timelineBench passes
    // 30.
    dragged.resourceIds = {rows.at(3).id};
    data.append(dragged);
    QElapsedTimer clock;
    clock.start();
    view.setData(data, rows);
    view.viewport()->repaint();
    DragFigures figures{clock.nsecsElapsed() / 1e6, {}, 0};

    // sendEvent delivers the event before it returns, so an event on the stack is enough and its
    // handling falls inside the caller's clock.
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, view.viewport()->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    };
    // The tile's place is known only once the view holds the data, so it is asked for after
    // setData and the first repaint. The result is dereferenced, so the tile must have a
    // rectangle.
    const QPointF from = view.itemRect(QStringLiteral("dragged"))->center();
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // 120 moves a second, each handled and painted as a frame; the tile wanders over hours and rows.
    const qint64 stepNs = 1'000'000'000 / 120;
    QElapsedTimer run;
    run.start();
    // Move i is due at i * 8,333,333 ns from the start of the run, not from the move before. After
    // a slow frame the overdue moves follow without waiting until the schedule is met again; 600
    // moves take about 5 seconds.
    for (int i = 1; i <= moves; ++i) {
        while (run.nsecsElapsed() < i * stepNs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Derived from the move's number and not from the clock, so the path is the same on a slow
        // machine. Move 120 gives t = 1.
        const double t = i / 120.0;
        // The path stays within 300 px sideways and from 168 px above to 192 px below the press.
        // Because of the added 12, the first move is already about 13 px below it.
        const QPointF p = from + QPointF(300 * std::sin(t * 1.3), 180 * std::sin(t * 0.7) + 12);
        // Started after the wait for the move's due time, so idle time is not counted as frame
        // time.
        QElapsedTimer frame;
        frame.start();
        send(QEvent::MouseMove, p, Qt::LeftButton);
        // The paint the move asked for (the tile's old and new places).
        QCoreApplication::processEvents();
        figures.frames.push_back(frame.nsecsElapsed() / 1e6);
    }
    // Read before the release, so the drop is not counted. As waits are included, 600 frames in 5
    // seconds give 120 per second, and in 6 seconds 100.
    figures.seconds = run.nsecsElapsed() / 1e9;
    send(QEvent::MouseButtonRelease, from, Qt::NoButton);
    return figures;
}

// Runs the same drag twice, with the appointments and without, over the same 30 rows, then
// compares the two p99 values.
void timelineBench(const QList<CalendarItem>& items, int moves) {
    const QList<CalendarResource> rows = makeResources(30);
    const DragFigures full = dragOnce(items, rows, moves);
    const DragFigures empty = dragOnce({}, rows, moves);
    const double p99 = percentile(full.frames, 0.99);
    const double emptyP99 = percentile(empty.frames, 0.99);
    std::printf("timeline week, 30 rows, %lld appointments, %d moves at 120 a second\n",
                qlonglong(items.size()), moves);
    std::printf("  data to first painted frame  %7.2f ms\n", full.firstFrame);
    std::printf("  frame median / p99 / max     %7.2f / %.2f / %.2f ms   (target p99 <= 16 ms)\n",
                percentile(full.frames, 0.5), p99, percentile(full.frames, 1.0));
    std::printf("  empty view p99               %7.2f ms   ratio %.2fx   (target <= 1.5x)\n", emptyP99,
                p99 / std::max(1e-6, emptyP99));
    std::printf("  frames kept                  %7.1f per second\n",
                double(full.frames.size()) / full.seconds);
}

// The view is never shown here, so no paint is included: the figure covers building the items and
// setData.
void emissionBench(const QList<QJsonObject>& rows) {
    CalendarController controller;
    controller.setDisplayDate(QDateTime(kDisplay, QTime(8, 0)));
    controller.setView(CalendarView::TimelineWeek);
    CalendarViewWidget view(&controller);
    view.resize(1344, 880);
    const QList<CalendarResource> resources = makeResources(30);
    // The models arrive read on pool threads; the GUI thread turns them into items and lays them out.
    QList<app::AppointmentModel> models;
    // Parsed once outside the rounds, so that parsing does not count towards the shown-items time.
    for (const QJsonObject& row : rows) models.append(app::AppointmentModel::fromJson(row));
    std::vector<double> shown;
    std::vector<double> plain;
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer clock;
        clock.start();
        QList<CalendarItem> items;
        items.reserve(models.size());
        for (const app::AppointmentModel& model : models)
            items.append(app::CalendarScreenState::itemOf(model));
        view.setData(std::move(items), resources);
        shown.push_back(clock.nsecsElapsed() / 1e6);
        // The parsing loop is timed in the same round as the items, so a slow spell of the machine
        // touches both figures. The parsed list is freed after its time has been taken.
        clock.restart();
        QList<app::AppointmentModel> parsed;
        parsed.reserve(rows.size());
        for (const QJsonObject& row : rows) parsed.append(app::AppointmentModel::fromJson(row));
        plain.push_back(clock.nsecsElapsed() / 1e6);
    }
    // With 15 rounds the median is the eighth smallest value, so a slow first round needs no
    // separate warm-up.
    const double s = percentile(shown, 0.5);
    const double p = percentile(plain, 0.5);
    std::printf("one emission of %lld rows to shown items (timeline week, 30 rows)\n",
                qlonglong(rows.size()));
    std::printf("  GUI-thread time median       %7.2f ms   (target <= 30 ms)\n", s);
    std::printf("  plain parsing loop median    %7.2f ms   ratio %.2fx   (target <= 2x)\n", p,
                s / std::max(1e-6, p));
}

}  // namespace

int main(int argc, char** argv) {
    // As the program starts: local times read the zone file once.
    app::readLocalZoneFileOnce();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"seed", "random seed", "N", "7"});
    parser.addOption({"moves", "synthetic drag moves", "N", "600"});
    parser.process(app);
    const unsigned seed = parser.value("seed").toUInt();
    const int moves = parser.value("moves").toInt();

    // The month grid begins on the Sunday that starts the week of the 1st. March 1, 2026 is a
    // Sunday itself, so the 42 days end on April 11.
    const QDate monthFirst = weekStart(QDate(kDisplay.year(), kDisplay.month(), 1), Qt::Sunday);
    monthBench(itemsOf(makeAppointmentRows(5000, monthFirst, 42, 30, seed)));
    // The timeline packs the 5,000 rows into 7 days, about 714 a day against about 119 in the
    // month. The emission bench below gets equal arguments and so the same rows.
    timelineBench(itemsOf(makeAppointmentRows(5000, weekStart(kDisplay, Qt::Sunday), 7, 30, seed)), moves);
    emissionBench(makeAppointmentRows(5000, weekStart(kDisplay, Qt::Sunday), 7, 30, seed));
    return 0;
}
