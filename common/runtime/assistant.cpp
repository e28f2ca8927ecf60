/*
 * Messages and yes/no questions go through the office application's assistant when one is given,
 * and fall back to a plain message box when it is absent or the assistant call throws.
 * win::ProcessEnding is always rethrown, so an ending program is never taken for a failed
 * assistant. fncGetOWCVersion probes the chart components and ends the program when none can be
 * created. fncSwWeekNo and fncNullSafeValue are standalone helpers for dates and nullable values.
 */
#include "common/runtime/assistant.h"

#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "platform/win/process.h"
#include "common/runtime/program.h"
#include "platform/owc/installed.h"
#include "platform/vb/conversions.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"

#include <cmath>

namespace hl {
namespace {
void bringToFront(win::OfficeApplication* app) {
    try {
        if (app) win::activateWindowByTitle(app->activeWindowCaption());
    } catch (...) {
    }
}
}  // namespace

void subShowAssistantMessage(win::OfficeApplication* app, const QString& message) {
    bringToFront(app);
    if (app) {
        try {
            subLogStep(QStringLiteral("Creating Assistant to display message ") + message);
            app->assistantAlert(program().title, message, 0, 4, 0, -1, false);
            return;
        } catch (const win::ProcessEnding&) {
            throw;
        } catch (...) {
        }
    }
    win::MsgBox(message, win::vbOKOnly | win::vbInformation, program().title);
}

// Returns the assistant's answer when it succeeds, otherwise the message box's button code.
int fncAssistantQuestion(win::OfficeApplication* app, const QString& message, int buttons) {
    bringToFront(app);
    subLogStep(QStringLiteral("Creating Assistant to display message ") + message);
    if (app) {
        try {
            return app->assistantAlert(program().title, message, 4, 2, 0, -1, false);
        } catch (const win::ProcessEnding&) {
            throw;
        } catch (...) {
        }
    }
    return win::MsgBox(message, buttons | win::vbQuestion, program().title);
}

QString owcDownloadAddress() {
    return QStringLiteral("https://www.microsoft.com/download/details.aspx?id=22276");
}

qint16 fncGetOWCVersion(win::OfficeApplication* app) {
    struct Candidate {
        const char* progId;
        qint16 version;
    };
    // The first candidate that can be created, in this listed order, decides the version.
    for (const Candidate& c : {Candidate{"OWC10.Chartspace", 10}, Candidate{"OWC.Chart", 9}, Candidate{"OWC11.ChartSpace", 11}})
        if (owc::canCreate(QString::fromLatin1(c.progId))) return c.version;
    const int answer = fncAssistantQuestion(app,
                                            QStringLiteral("Unable to start the MS Office Web Components!\r\n"
                                                           "Please download these FREE component from Microsoft Download\r\n"
                                                           "Do you want to go to that website now?"),
                                            win::vbYesNo);
    if (answer == win::vbYes) subOpenURL(owcDownloadAddress(), false);
    else subShowAssistantMessage(app, program().title + QStringLiteral(" will now shut down!"));
    // The program ends whichever answer is given. The 0 is returned only if subEndProgram comes
    // back.
    subEndProgram();
    return 0;
}

// Example: 2020-01-01 (Wednesday). The day before is a Tuesday, so wd is 3 and thursday is
// 2020-01-02. j is 2020-01-03, whose Weekday is 6, and days is -2. floor((-2+6+5)/7) gives week 1.
// An invalid date is reported and gives 0.
qint16 fncSwWeekNo(const QDate& d) {
    try {
        subLogStep(QStringLiteral("the Week No (Swedish Style) of the date ") + vb::FormatShortDate(d));
        if (!d.isValid()) throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch: no date"));
        const int wd = vb::Weekday(d.addDays(-1));
        const QDate thursday = d.addDays(-wd + 4);
        const QDate j(thursday.year(), 1, 3);
        const qint64 days = j.daysTo(d);
        return static_cast<qint16>(std::floor((days + vb::Weekday(j) + 5) / 7.0));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("genTools.fncSwWeekNo"));
        return 0;
    }
}

// When not numeric, a null value is replaced in the caller's variable by an empty string. When
// numeric, a null gives 0 and the caller's variable stays as it was.
QVariant fncNullSafeValue(QVariant& value, bool numeric) {
    if (!numeric) {
        if (vb::IsNull(value)) value = QString();
        return value.toString();
    }
    if (vb::IsNull(value)) return 0;
    return value;
}

}  // namespace hl
