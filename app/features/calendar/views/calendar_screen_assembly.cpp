// The calendar screen put together with the pieces it hosts.
#include <QTimer>

#include "app/features/calendar/views/calendar_dialog_views.h"
#include "app/features/calendar/views/calendar_projects.h"
#include "app/features/calendar/views/calendar_screen.h"
#include "app/features/calendar/views/people_search.h"
#include "app/features/calendar/views/tasks_panel.h"

namespace app {

CalendarScreen* buildCalendarScreen() {
    auto* screen = new CalendarScreen();
    // The dialogs take the screen as an argument, so it is built first and gets them afterwards.
    screen->setDialogs(std::make_unique<CalendarDialogViews>(screen));
    screen->setTasksPanel(new TasksPanel);
    auto* people = new PeopleSearch(screen->body(), screen);
    screen->setPeopleField(people->field());
    // The zero timer fires once the event loop runs. With the screen as context, the call is
    // dropped if the screen is destroyed before that.
    QTimer::singleShot(0, screen, [] { ensureDefaultProject(); });
    return screen;
}

}  // namespace app
