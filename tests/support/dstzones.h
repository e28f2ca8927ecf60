#pragma once
// Three zones on the nights their clocks change in 2026, for the tests of local times: each
// with its VTIMEZONE as calendar programs write it (to be sent under the zone's own name or
// under a name the system does not know, so that the file's definition is what is read).
#include <QDate>
#include <QString>

namespace hltest {

struct DstZone {
    const char* name;  // the IANA name, also for TZ
    QDate back;        // the night the clocks go back (the hour after `repeated` occurs twice)
    int repeated;      // the hour that occurs twice that night
    int before;        // the offset in hours before the clocks go back (summer time)
    QDate forward;     // the night the clocks go forward (the hour after `gap` is skipped)
    int gap;           // the hour the clocks skip
    int standard;      // the offset in hours of standard time
    const char* vtimezone;  // the definition, its TZID line written as "TZID:%1"
};

inline const DstZone kDstZones[] = {
    {"Europe/Stockholm", QDate(2026, 10, 25), 2, 2, QDate(2026, 3, 29), 2, 1,
     "BEGIN:VTIMEZONE\nTZID:%1\n"
     "BEGIN:DAYLIGHT\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nTZNAME:CEST\nDTSTART:19700329T020000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
     "BEGIN:STANDARD\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nTZNAME:CET\nDTSTART:19701025T030000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\nEND:VTIMEZONE\n"},
    {"America/New_York", QDate(2026, 11, 1), 1, -4, QDate(2026, 3, 8), 2, -5,
     "BEGIN:VTIMEZONE\nTZID:%1\n"
     "BEGIN:DAYLIGHT\nTZOFFSETFROM:-0500\nTZOFFSETTO:-0400\nTZNAME:EDT\nDTSTART:19700308T020000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\nEND:DAYLIGHT\n"
     "BEGIN:STANDARD\nTZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nTZNAME:EST\nDTSTART:19701101T020000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\nEND:STANDARD\nEND:VTIMEZONE\n"},
    // Its clocks go back in April and forward in October.
    {"Australia/Sydney", QDate(2026, 4, 5), 2, 11, QDate(2026, 10, 4), 2, 10,
     "BEGIN:VTIMEZONE\nTZID:%1\n"
     "BEGIN:DAYLIGHT\nTZOFFSETFROM:+1000\nTZOFFSETTO:+1100\nTZNAME:AEDT\nDTSTART:19701004T020000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\nEND:DAYLIGHT\n"
     "BEGIN:STANDARD\nTZOFFSETFROM:+1100\nTZOFFSETTO:+1000\nTZNAME:AEST\nDTSTART:19700405T030000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\nEND:STANDARD\nEND:VTIMEZONE\n"},
};

// The definition of a zone under a TZID.
inline QString vtimezone(const DstZone& z, const QString& tzid) { return QString::fromLatin1(z.vtimezone).arg(tzid); }

}  // namespace hltest
