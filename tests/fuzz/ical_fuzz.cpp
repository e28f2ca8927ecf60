// libFuzzer target of the iCalendar reader: content lines, components, dates, durations,
// time zones and the recurrence expansion of one calendar file, as a period query reads it.
// Built and run by scripts/fuzz-ical.sh.
#include "platform/outlook/calendarfile.h"
#include "platform/outlook/ical.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

void readValues(const outlook::ical::Component& c) {
    for (const auto& p : c.properties) {
        (void)p.text();
        (void)p.param("TZID");
        (void)outlook::ical::splitTextList(p.value);
        if (p.name == "DURATION" || p.name == "TRIGGER") {
            if (const auto secs = outlook::ical::parseDuration(p.value)) (void)outlook::ical::formatDuration(*secs);
        }
        for (const auto& d : outlook::ical::dateTimesOf(p)) (void)outlook::ical::formatDateTime(d);
    }
    for (const auto& child : c.children) readValues(child);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto root = outlook::ical::parse(bytes, &error);
    if (root) {
        readValues(*root);
        // What is written back is read again the same way.
        const QByteArray written = outlook::ical::serialize(*root);
        if (!outlook::ical::parse(written, &error)) abort();
    }
    const auto file = outlook::CalendarFile::parse(bytes, &error);
    if (!file) return 0;
    // A week and a year of 2024, as the report window asks for them, and the whole series.
    QString stopped;
    (void)file->occurrences(1704668400, 1705273200, 5001, &stopped);
    (void)file->occurrences(1704063600, 1735686000, 5001, &stopped);
    (void)file->occurrences(outlook::kOpenStart, outlook::kOpenEnd, 200, &stopped);
    for (const auto& e : file->overrides) (void)file->zones->toLocal(e.recurrenceId);
    return 0;
}
