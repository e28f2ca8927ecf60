/*
 * Tests the central error report of the shared runtime: the text of its box, and the rule that
 * only a run's first error shows one. They also cover the mail report prepared through a fake mail
 * host, the exit status of a run that reported an error, and the step log file. FakeHost and
 * FakeMail write every call into one shared list, so a test checks both which steps ran and their
 * order. The fixture's dialog stub answers boxes from a queued list and records each box shown;
 * tests that need a fresh run call resetErrorState and setProgram first.
 */
#include "runtime_fixture.h"

#include "platform/win/folders.h"

#include <QFile>

#include <functional>

using namespace hl;

namespace {

// Logs into its host's list through the pointer. failSave makes save throw an access-denied error
// before logging, so a failed save leaves no Save entry.
struct FakeMail : ErrorMailItem {
    QStringList* log;
    bool failSave = false;
    explicit FakeMail(QStringList* l) : log(l) {}
    void setTo(const QString& to) override { *log << QStringLiteral("To=") + to; }
    void setSubject(const QString& s) override { *log << QStringLiteral("Subject=") + s; }
    void setBody(const QString& b) override { *log << QStringLiteral("Body=") + b; }
    void save() override {
        if (failSave) throw vb::Error(-2147024891, QStringLiteral("Access denied"));
        *log << QStringLiteral("Save");
    }
    void display() override { *log << QStringLiteral("Display"); }
};

// attached tells whether the mail application already runs, and reachable false makes starting it
// fail with error 429. failSave is copied into each mail item created.
struct FakeHost : ErrorMailHost {
    QStringList log;
    bool attached = false;
    bool reachable = true;
    bool failSave = false;
    bool hasApplication() const override { return attached; }
    void startApplication() override {
        log << QStringLiteral("start");
        if (!reachable) throw vb::Error(429, QStringLiteral("ActiveX component can't create object"));
        attached = true;
    }
    // Error 91 until started, so the version line of the mail body needs startApplication (or a
    // preset attached) first.
    QString applicationVersion() const override {
        if (!attached) throw vb::Error(91, QStringLiteral("Object variable not set"));
        return QStringLiteral("12.0.0.6423");
    }
    std::unique_ptr<ErrorMailItem> createMailItem() override {
        auto m = std::make_unique<FakeMail>(&log);
        m->failSave = failSave;
        return m;
    }
};

// The test reads no phrase table, so the texts the box and mail are built from are set directly;
// the expected strings quote them.
void loadEnglishErrorPhrases() {
    LNGERRINAPP = QStringLiteral("There has been an error in this application.");
    LNGERRTHISERROR = QStringLiteral("This error has occured:");
    LNGERRSYSTEMERROR = QStringLiteral("The system error message was:");
    LNGSUBROUTINE = QStringLiteral("Sub routine");
    LNGERRLINE = QStringLiteral("Error on line");
    LNGERRSENDREPORT = QStringLiteral("Would you like to send an e-mail with an error report?");
}

}  // namespace

class ErrorReport : public RuntimeTest {};

TEST_F(ErrorReport, BoxTextIsBuiltLineByLine) {
    loadEnglishErrorPhrases();
    box.dialogs().answers = {win::vbNo};
    // This logged step is what the box names under the heading of the error that occurred.
    subLogStep(QStringLiteral("Reading phrases from collection into variables"));
    EXPECT_THROW(subHandleError(QStringLiteral("Subscript out of range"), -2147221233, 0, QStringLiteral("modX.subY")),
                 hltest::ProgramEnded);
    ASSERT_EQ(box.dialogs().shown.size(), 1u);
    const auto& shown = box.dialogs().shown[0];
    EXPECT_EQ(shown.title, QStringLiteral("Horalind for Outlook Reporting"));
    EXPECT_EQ(shown.style, win::vbYesNo);
    // A title line with the system version in brackets, then a line of 70 dashes, then the
    // sections separated by blank lines.
    const QString expected =
        QStringLiteral("There has been an error in this application. Horalind for Outlook Reporting (") +
        fncGetWindowsVersion() + QStringLiteral(")\r\n") + QString(70, QLatin1Char('-')) +
        QStringLiteral("\r\n\r\n"
                       "This error has occured: :\r\nReading phrases from collection into variables\r\n\r\n"
                       "The system error message was: :\r\nSubscript out of range\r\n#-2147221233\r\n\r\n"
                       "Sub routine : modX.subY \r\n"
                       "Error on line: 0\r\n\r\n"
                       "Would you like to send an e-mail with an error report??");
    EXPECT_EQ(shown.prompt, expected);
}

TEST_F(ErrorReport, WindowsVersionNamesLinuxHere) {
    // The old families are named by the table; this platform by its own name.
    EXPECT_TRUE(fncGetWindowsVersion().startsWith(QStringLiteral("Linux "))) << fncGetWindowsVersion().toStdString();
}

TEST_F(ErrorReport, FirstErrorRulePerDeliverable) {
    struct Case {
        Deliverable d;
        bool secondReturns;
    };
    // In every profile only the first error shows a box. The add-in's calls both return; the
    // others end at each call, also silently at the second.
    for (const Case c : {Case{Deliverable::Reporting, false}, Case{Deliverable::Addin, true}, Case{Deliverable::Cube, false}}) {
        // Each case begins as a run with no error yet.
        resetErrorState();
        box.dialogs().shown.clear();
        setProgram(profileFor(c.d));
        box.dialogs().answers = {win::vbNo};
        if (c.secondReturns) {
            // The add-in's end procedure returns: the handler returns, Outlook keeps running.
            EXPECT_NO_THROW(subHandleError(QStringLiteral("first"), 5, 10, QStringLiteral("a")));
            EXPECT_NO_THROW(subHandleError(QStringLiteral("second"), 6, 11, QStringLiteral("b")));
        } else {
            EXPECT_THROW(subHandleError(QStringLiteral("first"), 5, 10, QStringLiteral("a")), hltest::ProgramEnded);
            EXPECT_THROW(subHandleError(QStringLiteral("second"), 6, 11, QStringLiteral("b")), hltest::ProgramEnded);
        }
        EXPECT_EQ(box.dialogs().shown.size(), 1u) << "only the first error shows a box";
    }
}

TEST_F(ErrorReport, YesPreparesTheMailThroughTheCalendarApplication) {
    loadEnglishErrorPhrases();
    auto host = std::make_shared<FakeHost>();
    setErrorMailHost(host);
    box.dialogs().answers = {win::vbYes};
    EXPECT_THROW(subHandleError(QStringLiteral("boom"), 13, 42, QStringLiteral("p")), hltest::ProgramEnded);
    // Six entries: start, the three setters, save and display.
    ASSERT_GE(host->log.size(), 6);
    EXPECT_EQ(host->log[0], QStringLiteral("start"));
    EXPECT_EQ(host->log[1], QStringLiteral("To=") + supportAddress());
    EXPECT_EQ(host->log[2], QStringLiteral("Subject=Error in Horalind for Outlook Reporting 4.1.9 (") +
                                fncGetWindowsVersion() + QLatin1Char(')'));
    // The body ends with the line number and the version the host reports, reachable only because
    // the host was started first.
    EXPECT_TRUE(host->log[3].endsWith(QStringLiteral("Error on line: 42\r\nOutlook Version: 12.0.0.6423\r\n")));
    EXPECT_EQ(host->log.mid(4), (QStringList{QStringLiteral("Save"), QStringLiteral("Display")}));
    EXPECT_EQ(box.dialogs().shown.size(), 1u);
}

TEST_F(ErrorReport, MailFailuresAndUnreachableApplication) {
    // A mail step that fails: the failure box, then the end.
    auto host = std::make_shared<FakeHost>();
    // Already attached: no start entry, and the save of the mail fails.
    host->attached = true;
    host->failSave = true;
    setErrorMailHost(host);
    box.dialogs().answers = {win::vbYes};
    EXPECT_THROW(subHandleError(QStringLiteral("x"), 1, 1, QStringLiteral("p")), hltest::ProgramEnded);
    EXPECT_EQ(box.dialogs().lastPrompt(), QStringLiteral("Failed to send error email using MS Outlook!"));
    // A second box after the report box: OK only, with the critical icon.
    EXPECT_EQ(box.dialogs().shown.back().style, win::vbOKOnly | win::vbCritical);
    EXPECT_TRUE(host->log.contains(QStringLiteral("Display"))) << "the later steps still run";

    // The add-in with no reachable application: the report ends silently and returns.
    resetErrorState();
    box.dialogs().shown.clear();
    setProgram(profileFor(Deliverable::Addin));
    auto offline = std::make_shared<FakeHost>();
    offline->reachable = false;
    setErrorMailHost(offline);
    box.dialogs().answers = {win::vbYes};
    // Starting fails with 429, yet no failure box follows and the call returns, as the add-in's
    // end procedure returns.
    EXPECT_NO_THROW(subHandleError(QStringLiteral("x"), 1, 1, QStringLiteral("p")));
    EXPECT_EQ(box.dialogs().shown.size(), 1u);
    EXPECT_FALSE(offline->log.contains(QStringLiteral("Save")));
}

TEST_F(ErrorReport, NoEndsWithoutTouchingTheApplicationAndRunsTheCleanUp) {
    auto host = std::make_shared<FakeHost>();
    setErrorMailHost(host);
    bool cleaned = false;
    setProgram(profileFor(Deliverable::PersonalSettings));
    setEndProcedure([&] { cleaned = true; });
    box.dialogs().answers = {win::vbNo};
    EXPECT_THROW(subHandleError(QStringLiteral("x"), 1, 1, QStringLiteral("p")), hltest::ProgramEnded);
    // Answering No leaves the host untouched, not even started.
    EXPECT_TRUE(host->log.isEmpty());
    EXPECT_TRUE(cleaned);
    // Cleared so no later end runs this lambda, which refers to a local of this test.
    setEndProcedure(nullptr);
}

// A program that ends after an error report ends with a failure status, whatever the user
// answered and whether the mail could be prepared, so that a script does not take the failed
// work for done; a program that ends without an error ends with 0.
TEST_F(ErrorReport, AnEndAfterAnErrorReportHasAFailureStatus) {
    // The exit code carried by ProgramEnded, or -1 when the call returned.
    const auto endStatus = [](const std::function<void()>& end) {
        try {
            end();
        } catch (const hltest::ProgramEnded& e) {
            return e.exitCode;
        }
        return -1;  // did not end
    };
    const struct {
        const char* name;
        int answer;
        bool mailHost;
        bool failSave;
    } cases[] = {
        {"No", win::vbNo, true, false},
        {"Yes, the mail prepared", win::vbYes, true, false},
        {"Yes, the mail failed", win::vbYes, true, true},
        {"Yes, no calendar application", win::vbYes, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetErrorState();
        setProgram(profileFor(Deliverable::CommonSettings));
        // Before any error the end gives 0.
        EXPECT_EQ(endStatus([] { subEndProgram(); }), 0) << "no error: success";
        auto host = std::make_shared<FakeHost>();
        host->failSave = c.failSave;
        // A null host: no mail application at all.
        setErrorMailHost(c.mailHost ? host : nullptr);
        box.dialogs().answers = {c.answer};
        EXPECT_EQ(endStatus([] { subHandleError(QStringLiteral("x"), 1, 1, QStringLiteral("p")); }), kErrorExitStatus);
        EXPECT_NE(kErrorExitStatus, 0);
        // every later end of the run, also the program's own, keeps the failure
        EXPECT_EQ(endStatus([] { subEndProgram(); }), kErrorExitStatus);
    }
    setErrorMailHost(nullptr);
}

TEST_F(ErrorReport, StepLogWritesOnlyWhenSwitchedOnAndNeverInTheCubeBuilder) {
    // The log file lies in the program folder.
    const QString log = win::programFolder() + QStringLiteral("/VeltraniLog.txt");
    // blnLogToFile is off: nothing is written.
    subLogStep(QStringLiteral("off"));
    EXPECT_FALSE(QFile::exists(log));
    blnLogToFile = true;
    subLogStep(QStringLiteral("one"));
    subLogStep(QString());
    setProgram(profileFor(Deliverable::Cube));
    // The cube profile has no log writer: the step is kept as the last one but not written.
    subLogStep(QStringLiteral("cube"));
    EXPECT_EQ(fncGetLastStep(), QStringLiteral("cube"));
    blnLogToFile = false;
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Only "one" was written: the empty step and the cube's step added no line.
    ASSERT_EQ(lines.size(), 2);  // one line and the empty rest
    const QList<QByteArray> cells = lines[0].split('\t');
    // Three TAB-separated cells: the program title first, the step last, still carrying the CR of
    // its CRLF ending.
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells[0], "Horalind for Outlook Reporting");
    EXPECT_EQ(cells[2], "one\r");
}
