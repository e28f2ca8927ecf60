#pragma once
// Dates and times as people type them into a date field, in locales that write the day, the
// month or the year first (Japanese, Chinese, Korean and Hungarian with a two-digit year
// first whatever the separator): each text is typed
// (after Ctrl+A) into the Start of an appointment that begins on Thursday 10 December 2026 at
// 14:00 and lasts an hour, and into the explorer's date box. The expected outcome is the
// start that is saved (a part not typed stays as it was) and the day the date box shows, or
// a refusal with a message that keeps the earlier value.
#include <QDate>
#include <QTime>
#include <vector>

namespace hltest {

struct TypedDateCase {
    const char* locale;  // the user locale (LANG)
    const char* text;
    QDate date;          // the start's date saved; invalid: the date stays
    QTime time;          // the start's time saved; invalid: the time stays
    QDate day;           // the day the date box takes; invalid: refused there
    bool refused = false;  // refused by Start too
};

inline const std::vector<TypedDateCase>& typedDateCases() {
    const QDate dec7(2026, 12, 7), dec8(2026, 12, 8);
    static const std::vector<TypedDateCase> cases = {
        {"en_US", "12/7/2026", dec7, {}, dec7},
        {"en_US", "12/8/2026 9:30 AM", dec8, QTime(9, 30), dec8},
        {"en_US", "3/15/27 9:00", QDate(2027, 3, 15), QTime(9, 0), QDate(2027, 3, 15)},
        {"en_US", "2026-12-07 13:30", dec7, QTime(13, 30), dec7},
        {"en_US", "7.12.2026 1:30 pm", dec7, QTime(13, 30), dec7},
        {"en_US", "7 Dec 2026 10:00:00", dec7, QTime(10, 0), dec7},
        {"en_US", "12/7/2026 24:00", dec8, QTime(0, 0), dec7},
        {"en_US", "13:30", {}, QTime(13, 30), {}},
        {"en_US", "13/7/2026", {}, {}, {}, true},
        {"en_US", "12/7/2026 13:30 PM", {}, {}, {}, true},
        {"en_GB", "7/12/2026 9:30", dec7, QTime(9, 30), dec7},
        {"en_GB", "08/12/26 13:30", dec8, QTime(13, 30), dec8},
        {"en_GB", "7 December 2026 2:00 pm", dec7, QTime(14, 0), dec7},
        {"en_GB", "12/31/2026", {}, {}, {}, true},
        {"de_DE", "7.12.2026 9:15", dec7, QTime(9, 15), dec7},
        {"de_DE", "08.12.26", dec8, {}, dec8},
        {"de_DE", "2026-12-07 24:00", dec8, QTime(0, 0), dec7},
        {"de_DE", "Montag, 7. Dezember 2026 8:00", dec7, QTime(8, 0), dec7},
        {"de_DE", "7.12.2026 1:30 PM", dec7, QTime(13, 30), dec7},
        {"de_DE", "31.2.2026", {}, {}, {}, true},
        {"sv_SE", "2026-12-08 08:00", dec8, QTime(8, 0), dec8},
        {"sv_SE", "26-12-07 13:30", dec7, QTime(13, 30), dec7},
        {"sv_SE", "8/12/2026 9:00", dec8, QTime(9, 0), dec8},
        {"sv_SE", "7 dec. 2026 10:15", dec7, QTime(10, 15), dec7},
        {"sv_SE", "2026-12-07 1:30 em", dec7, QTime(13, 30), dec7},
        {"sv_SE", "2026-13-07", {}, {}, {}, true},
        {"ja_JP", "26/12/07 13:30", dec7, QTime(13, 30), dec7},
        {"ja_JP", "26/1/5", QDate(2026, 1, 5), {}, QDate(2026, 1, 5)},
        {"ja_JP", "2026/12/08 9:00", dec8, QTime(9, 0), dec8},
        {"ja_JP", "26/13/07", {}, {}, {}, true},
        {"zh_CN", "26/12/7 9:30", dec7, QTime(9, 30), dec7},
        {"zh_CN", "2026/12/8", dec8, {}, dec8},
        {"ko_KR", "2026. 12. 8. 10:00", dec8, QTime(10, 0), dec8},
        {"ko_KR", "26. 12. 7.", dec7, {}, dec7},
        {"hu_HU", "2026. 12. 07. 8:15", dec7, QTime(8, 15), dec7},
        {"hu_HU", "26. 12. 08.", dec8, {}, dec8},
    };
    return cases;
}

}  // namespace hltest
