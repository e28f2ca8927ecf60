#pragma once
// Messages and questions through the Office Assistant of the application the program
// drives, with a message box where there is none (always, on this platform); and the
// general tools: the component-version check, the ISO week number, null-safe values.
#include <QDate>
#include <QString>
#include <QVariant>

namespace win {
class OfficeApplication;
}

namespace hl {

void subShowAssistantMessage(win::OfficeApplication* app, const QString& message);
// 6 for Yes, 7 for No.
int fncAssistantQuestion(win::OfficeApplication* app, const QString& message, int buttons);

// The installed spreadsheet/chart component version: 10, else 9, else 11. When none is
// installed, asks whether to open the download page and ends the program.
qint16 fncGetOWCVersion(win::OfficeApplication* app = nullptr);
// The download page of the components.
QString owcDownloadAddress();

// The ISO 8601 week number of a date.
qint16 fncSwWeekNo(const QDate& d);

// A field value with Null replaced: "" for text (the argument becomes "" too), 0 for numbers.
QVariant fncNullSafeValue(QVariant& value, bool numeric);

}  // namespace hl
