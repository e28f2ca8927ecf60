/*
 * Keeps the last recorded step, optionally appends it to a log file, and builds the central error
 * report from it. subHandleError shows only the first error of a run in a Yes/No box; Yes hands
 * the report to the plugged-in mail host, and subSendErrorMail fills a mail item from
 * strErrorText. Both report paths end with subEndProgram, and win::ProcessEnding is rethrown so
 * that an observed program end reaches the caller. The flags set here decide fncRunFailed and are
 * cleared only by resetErrorState.
 */
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"

#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"
#include "platform/win/process.h"

#include <QDateTime>
#include <QFile>

namespace hl {

bool blnLogToFile = false;
QString strErrorText;

namespace {
// The step the error report quotes as the place of the failure.
QString strLastStep;
// Set before the first report's box is shown, so any later error skips straight to ending the
// program.
bool firstErrorReported = false;
bool failureNoted = false;
// A function-local static, so the host is constructed on first use whatever the order of static
// initialization.
std::shared_ptr<ErrorMailHost>& mailHost() {
    static std::shared_ptr<ErrorMailHost> h;
    return h;
}
const QString CRLF = QStringLiteral("\r\n");
}  // namespace

void subLogStep(const QString& step) {
    strLastStep = step;
    // The step is kept even when it is not logged; the log also needs the program's log writer.
    if (blnLogToFile && program().hasLogWriter) subWriteLogFile(step);
}

QString fncGetLastStep() { return strLastStep; }

void subWriteLogFile(const QString& step) {
    if (step.isEmpty()) return;
    try {
        // Appends one line per step: title, date and step, separated by tabs and ended with CRLF.
        QFile f(win::programFolder() + QStringLiteral("/VeltraniLog.txt"));
        if (!f.open(QIODevice::Append | QIODevice::WriteOnly)) return;
        const QString line = program().title + QLatin1Char('\t') +
                             vb::FormatGeneralDate(QDateTime::currentDateTime()) +
                             QLatin1Char('\t') + step + CRLF;
        f.write(line.toUtf8());
    } catch (...) {
        // The log never fails its caller.
    }
}

QString fncGetWindowsVersion() {
    const win::OsVersionInfo v = win::GetVersionEx();
    switch (v.platformId) {
    case win::VER_PLATFORM_WIN32_NT:
        return QStringLiteral("Windows NT %1.%2").arg(v.major).arg(v.minor);
    case win::VER_PLATFORM_WIN32_WINDOWS:
        switch (v.minor) {
        case 0: return QStringLiteral("Windows 95");
        case 10: return QStringLiteral("Windows 98");
        case 90: return QStringLiteral("Windows Me");
        default: return QString();
        }
    case win::VER_PLATFORM_POSIX:
        // This platform names itself: "Linux 6.1".
        return v.name.isEmpty() ? QString() : QStringLiteral("%1 %2.%3").arg(v.name).arg(v.major).arg(v.minor);
    default:
        return QString();
    }
}

void subHandleError(const QString& description, qint32 number, qint16 line, const QString& procedure) {
    try {
        // Later errors of the same run are not shown and only end the program.
        if (!firstErrorReported) {
            const QString header = LNGERRINAPP + QLatin1Char(' ') + program().title + QStringLiteral(" (") +
                                   fncGetWindowsVersion() + QStringLiteral(")") + CRLF + QString(70, QLatin1Char('-')) +
                                   CRLF + CRLF;
            strErrorText = LNGERRTHISERROR + QStringLiteral(" :") + CRLF + fncGetLastStep() + CRLF + CRLF;
            strErrorText += LNGERRSYSTEMERROR + QStringLiteral(" :") + CRLF + description + CRLF + QLatin1Char('#') +
                            QString::number(number) + CRLF + CRLF;
            strErrorText += LNGSUBROUTINE + QStringLiteral(" : ") + procedure + QLatin1Char(' ') + CRLF;
            strErrorText += LNGERRLINE + QStringLiteral(": ") + QString::number(line);
            const QString box = header + strErrorText + CRLF + CRLF + LNGERRSENDREPORT + QLatin1Char('?');

            // The flag is set before the box so that an error raised while asking cannot start a
            // second report.
            firstErrorReported = true;
            if (win::MsgBox(box, win::vbYesNo | win::vbDefaultButton1, program().title) == win::vbYes) {
                auto host = mailHost();
                if (!host) {
                    // No calendar application is known to this program.
                    win::MsgBox(phrase("LNGSTARTOUTLOOKFIRST"),
                                win::vbOKOnly, program().title);
                    // Without a mail host the report cannot be sent, so the program ends here.
                    subEndProgram();
                    return;
                }
                if (!host->hasApplication()) host->startApplication();
                // The version line goes into the mail body only, not into the box already shown.
                strErrorText += CRLF + QStringLiteral("Outlook Version: ") + host->applicationVersion() + CRLF;
                subSendErrorMail();
            }
        }
        // Reached after No, after a later error, and after the mail; ending the program twice is
        // not guarded here.
        subEndProgram();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        // A failure of the report itself ends the report; the caller's error path goes on.
    }
}

void subSendErrorMail() {
    bool failed = false;
    try {
        auto host = mailHost();
        if (!host) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("No mail application"));
        std::unique_ptr<ErrorMailItem> mail = host->createMailItem();
        if (!mail) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("No mail item"));
        const ProgramProfile& p = program();
        // Each setter runs on its own, so a failed recipient or subject still lets the body, save
        // and display be tried; any failure yields one message at the end.
        auto step = [&](auto&& f) {
            try {
                f();
            } catch (const win::ProcessEnding&) {
                throw;
            } catch (...) {
                failed = true;
            }
        };
        step([&] { mail->setTo(supportAddress()); });
        step([&] {
            // With title "Report", version 2, 1, 5 and "Windows NT 10.0" the subject reads "Error
            // in Report 2.1.5 (Windows NT 10.0)".
            mail->setSubject(QStringLiteral("Error in %1 %2.%3.%4 (%5)")
                                 .arg(p.title)
                                 .arg(p.versionMajor)
                                 .arg(p.versionMinor)
                                 .arg(p.versionRevision)
                                 .arg(fncGetWindowsVersion()));
        });
        step([&] { mail->setBody(strErrorText); });
        step([&] { mail->save(); });
        step([&] { mail->display(); });
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        failed = true;
    }
    if (failed)
        win::MsgBox(phrase("LNGERRORMAILFAILED"), win::vbOKOnly | win::vbCritical,
                    program().title);
    subEndProgram();
}

void handleCurrentException(qint16 line, const QString& procedure) {
    try {
        // Rethrowing the exception being handled sorts it by type; outside a catch block a bare
        // throw calls std::terminate.
        throw;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        subHandleError(e.description(), e.number(), line, procedure);
    } catch (const std::exception& e) {
        // Standard exceptions carry no number of their own and are reported as invalid procedure
        // calls.
        subHandleError(QString::fromLocal8Bit(e.what()), vb::err::InvalidProcedureCall, line, procedure);
    } catch (...) {
        subHandleError(QStringLiteral("Unknown error"), vb::err::InvalidProcedureCall, line, procedure);
    }
}

void setErrorMailHost(std::shared_ptr<ErrorMailHost> host) { mailHost() = std::move(host); }

QString supportAddress() {
    const QString env = QString::fromLocal8Bit(qgetenv("HORALIND_SUPPORT_ADDRESS"));
    // An empty or unset variable gives the built-in address.
    return env.isEmpty() ? QStringLiteral("support@horalind.example") : env;
}

bool errorReported() { return firstErrorReported; }

void subNoteFailure() { failureNoted = true; }

// True after a shown report or after subNoteFailure, whichever came first.
bool fncRunFailed() { return firstErrorReported || failureNoted; }

void resetErrorState() {
    firstErrorReported = false;
    failureNoted = false;
    strLastStep.clear();
    strErrorText.clear();
}

}  // namespace hl
