#pragma once
// The step log and the central error report. Every procedure records its current step;
// the first unexpected error of a run is shown to the user, who may send it to support as
// a mail prepared in the calendar application; then the program ends.
#include "platform/vb/error.h"
#include "platform/win/process.h"

#include <QString>
#include <memory>

namespace hl {

// The log switch; off, and nothing turns it on but a developer.
extern bool blnLogToFile;
// The error part of the current report, also the body of the error mail.
extern QString strErrorText;

void subLogStep(const QString& step);
QString fncGetLastStep();
void subWriteLogFile(const QString& step);
QString fncGetWindowsVersion();

void subHandleError(const QString& description, qint32 number, qint16 line, const QString& procedure);
inline void subHandleError(const vb::Error& e, qint16 line, const QString& procedure) {
    subHandleError(e.description(), e.number(), line, procedure);
}
void subSendErrorMail();

// Hands the error that is being handled (inside a catch block) to the central handler:
// a vb::Error with its number, any other exception as a run-time error. An observed
// program end (a test's) passes through.
void handleCurrentException(qint16 line, const QString& procedure);
#define HL_HANDLE_ERROR(procedure) ::hl::handleCurrentException(static_cast<qint16>(__LINE__), procedure)

// Runs one statement of a procedure that passes over its errors statement by statement:
// an error is dropped (the program's end is not). Returns whether the statement ran through.
template <typename Statement>
bool resumeNext(Statement&& statement) {
    try {
        statement();
        return true;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        return false;
    }
}

// The mail item of the calendar application, as the error mail uses it. Every member
// throws vb::Error when it fails.
class ErrorMailItem {
public:
    virtual ~ErrorMailItem() = default;
    virtual void setTo(const QString& to) = 0;
    virtual void setSubject(const QString& subject) = 0;
    virtual void setBody(const QString& body) = 0;
    virtual void save() = 0;
    virtual void display() = 0;
};

// The calendar application as the error report needs it.
class ErrorMailHost {
public:
    virtual ~ErrorMailHost() = default;
    // Whether the program already holds the application object.
    virtual bool hasApplication() const = 0;
    // Attaches to or starts the application; shows its own message and ends the program
    // when none can be reached (in the add-in it throws instead).
    virtual void startApplication() = 0;
    // The application's version text; throws when there is no application.
    virtual QString applicationVersion() const = 0;
    virtual std::unique_ptr<ErrorMailItem> createMailItem() = 0;
};

// Plugs in the calendar application (the settings library does, at start-up).
void setErrorMailHost(std::shared_ptr<ErrorMailHost> host);

// The support desk's address.
QString supportAddress();

// Whether the central report has handled an error in this run: the program then ends with
// a failure status, so that a script does not take the failed work for done.
bool errorReported();

// Marks the run as failed after a plain message that ended its work (an expected condition
// such as a busy server, told without the error report): the program ends with the failure
// status all the same.
void subNoteFailure();
// Whether the run ends with the failure status: after an error report or a noted failure.
bool fncRunFailed();

// The exit status of a program that ends after an error report.
constexpr int kErrorExitStatus = 1;

// Clears the first-error flag and the step (tests; a new run).
void resetErrorState();

}  // namespace hl
