#pragma once

#include <QList>
#include <QtGlobal>

namespace app {

// How many items two lists begin with and end with that `same` pairs up; the ends do not overlap. A model
// given a new list keeps those rows and inserts, removes or moves only what lies between.
struct CommonEnds {
    qsizetype head = 0;
    qsizetype tail = 0;
};

template <class T, class Same>
CommonEnds commonEnds(const QList<T>& before, const QList<T>& after, Same same) {
    CommonEnds ends;
    const qsizetype oldCount = before.size();
    const qsizetype newCount = after.size();
    while (ends.head < oldCount && ends.head < newCount && same(before[ends.head], after[ends.head]))
        ++ends.head;
    while (ends.tail < oldCount - ends.head && ends.tail < newCount - ends.head &&
           same(before[oldCount - 1 - ends.tail], after[newCount - 1 - ends.tail]))
        ++ends.tail;
    return ends;
}

}  // namespace app
