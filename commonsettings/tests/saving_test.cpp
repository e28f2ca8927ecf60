// What OK does beyond the lists: the reports of a removed value moved, deleted or kept, the
// server connection of target 3 edited through its dialog, and the XML copies of target 1.
#include "commonsettings/tests/fixture.h"

#include "common/runtime/databasefolder.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "common/settings/resolveremoved.h"
#include "commonsettings/settingsform.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/owc/spreadsheet.h"
#include "tests/support/testwebserver.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace hl;
using adotest::Db;

namespace {

// Every test runs twice, on a file database and on the test server, through the instantiation at
// the end.
class Saving : public cstest::CommonSettingsTest, public ::testing::WithParamInterface<Db> {
protected:
    frmSettingsXP* startOn(const cstest::CommonSetup& c = cstest::CommonSetup()) {
        if (GetParam() == Db::Server) {
            // nullptr when the server is not set up or its database cannot be made; the tests then
            // skip or fail on the null window.
            if (!adotest::serverConfigured() || !writeServerDatabase(c)) return nullptr;
        } else {
            writeFileDatabase(c);
        }
        return startAndShow();
    }
    QString connection() const {
        // For the server this reads the object made by startOn, so it is only valid after a start.
        return GetParam() == Db::Server ? server->connectionString() : fncAccessConnectionString(databasePath());
    }
    QStringList query(const QString& sql) const {
        // A separate connection per call, apart from the program's, returning column 0 of each row
        // as text in the order the query gives.
        auto c = ado::Connection::create();
        c->Open(connection());
        auto rs = c->Execute(sql);
        QStringList out;
        while (!rs->Eof()) {
            out << rs->Fields(0).Value().toString();
            rs->MoveNext();
        }
        c->Close();
        return out;
    }
    void exec(const QString& sql) const {
        auto c = ado::Connection::create();
        c->Open(connection());
        c->Execute(sql);
        c->Close();
    }
    int idOf(const QString& name) const {
        // A name not in tblMeta1 gives an empty list, so value(0) is empty and the id is 0.
        return query(QStringLiteral("select intMeta1ID from tblMeta1 where strName = '%1'").arg(name)).value(0).toInt();
    }
};

// Target 3 takes its value from the dialog, not from the hidden text box.
void subSaveValuesKeepsIt(frmSettingsXP* f, const QString& edited) {
    // Text typed into the hidden box after the dialog edit must not reach the stored value.
    f->txtReportToValue->setText(QStringLiteral("typed before"));
    f->subSaveValues();
    EXPECT_EQ(gGlobal->ReportTo, 3);
    EXPECT_EQ(gGlobal->ReportToValue, edited);
}

// The skip comes before startOn can touch the server. The macro declares f in the surrounding
// scope, so it can be used once per scope, as in the body of the cases loop.
#define START_OR_SKIP(f)                                                                                          \
    if (GetParam() == Db::Server && !adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set"; \
    frmSettingsXP* f = startOn();                                                                                 \
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString()

TEST_P(Saving, TheReportsOfARemovedValueAreMovedDeletedOrKept) {
    struct Case {
        const char* name;
        std::function<void(frmResolveRemovedItem&)> answer;
        QStringList namesAfter;  // tblMeta1
        QString reportsOf;       // the value the report belongs to afterwards; empty: deleted
    };
    const Case cases[] = {
        {"moved",
         [](frmResolveRemovedItem& d) {
             d.optMoveReportsTo->setChecked(true);
             d.cmbMoveChoice->setCurrentText(QStringLiteral("Acme"));
             d.cmdOK->click();
         },
         {"Acme"},
         QStringLiteral("Acme")},
        {"deleted",
         [](frmResolveRemovedItem& d) {
             d.optRemoveReports->setChecked(true);
             d.cmdOK->click();
         },
         {"Acme"},
         QString()},
        {"kept on Cancel", [](frmResolveRemovedItem& d) { d.cmdCancel->click(); }, {"Acme", "Beta"}, QStringLiteral("Beta")},
    };
    // Each case needs a fresh program and database, which the end of the loop body provides.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        START_OR_SKIP(f);
        exec(QStringLiteral("delete from tblReports"));
        // tblReports was emptied first, so the one report on Beta is the only report the save can
        // move, delete or keep.
        exec(QStringLiteral("insert into tblReports (numHours, strSubject, intMeta1ID) values (2, 'work', %1)").arg(idOf("Beta")));
        int asked = 0;
        setResolveRemovedResponder([&](frmResolveRemovedItem& d) {
            ++asked;
            EXPECT_EQ(d.lblValueToBeResolved->text(), QStringLiteral("Beta"));
            c.answer(d);
        });
        // Column A lists the values by name from row 2: A2 is Acme and A3 is Beta, so emptying A3
        // takes Beta out.
        f->exsList->CurrSheet->Range(QStringLiteral("A3")).setValue(QString());  // Beta taken out
        // A save that goes through ends the program, which the sandbox throws as ProgramEnded.
        EXPECT_THROW(f->cmdOK->click(), hltest::ProgramEnded) << prompts().join(QStringLiteral("\n")).toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(query(QStringLiteral("select strName from tblMeta1 order by strName")), c.namesAfter);
        const QStringList owners = query(QStringLiteral("select m.strName from tblReports r inner join tblMeta1 m on "
                                                        "r.intMeta1ID = m.intMeta1ID"));
        const QStringList reports = query(QStringLiteral("select intReportID from tblReports"));
        // When deleted, no report row may remain at all; otherwise the join must show exactly the
        // one report, now owned by the expected value.
        if (c.reportsOf.isEmpty()) {
            EXPECT_TRUE(reports.isEmpty());
        } else {
            EXPECT_EQ(owners, QStringList{c.reportsOf});
        }
        // the next case starts afresh
        setResolveRemovedResponder(nullptr);
        TearDown();
        box.dialogs().shown.clear();
        SetUp();
        // The file database is removed so that the next case's writeFileDatabase does not start
        // from this case's file.
        if (GetParam() == Db::File) QFile::remove(databasePath());
    }
}

// Only a value that reports still use is asked about; one that no report uses goes without a
// question, so no answer about it carries over to a value whose reports are at stake. Between
// values with reports the dialog keeps the option chosen last. A report that arrives for an
// unused value while the questions are open makes the save refuse, and nothing is deleted.
TEST_P(Saving, OnlyValuesThatReportsStillUseAreAskedAbout) {
    if (GetParam() == Db::Server && !adotest::serverConfigured()) GTEST_SKIP() << "HORALIND_TEST_PG is not set";
    cstest::CommonSetup setup;
    // The sheet sorts by name: Acme A2, Beta A3, Delta A4, Epsilon A5, Gamma A6; rows 3 to 6 are
    // emptied below.
    setup.lists[0].values = {{QStringLiteral("Acme")}, {QStringLiteral("Beta")}, {QStringLiteral("Gamma")},
                             {QStringLiteral("Delta")}, {QStringLiteral("Epsilon")}};
    frmSettingsXP* f = startOn(setup);
    ASSERT_TRUE(f) << prompts().join(QStringLiteral("\n")).toStdString();
    exec(QStringLiteral("delete from tblReports"));
    auto report = [&](const QString& value) {
        exec(QStringLiteral("insert into tblReports (numHours, strSubject, intMeta1ID) values (2, 'work', %1)").arg(idOf(value)));
    };
    // Gamma has two reports and Epsilon one; Beta and Delta have none when the save looks, so they
    // must not be asked about.
    report(QStringLiteral("Gamma"));
    report(QStringLiteral("Gamma"));
    report(QStringLiteral("Epsilon"));
    // every value but Acme taken out (the sheet shows them by name: Acme, Beta, Delta, Epsilon, Gamma)
    for (int r = 3; r <= 6; ++r) f->exsList->CurrSheet->Range(QStringLiteral("A%1").arg(r)).setValue(QString());

    struct Asked {
        QString name;
        bool removeSelected;
    };
    QList<Asked> asked;
    std::function<void()> whileAsking;
    setResolveRemovedResponder([&](frmResolveRemovedItem& d) {
        // removeSelected records the option as the dialog opens, before this responder changes it,
        // which shows what the dialog kept from the last question.
        asked << Asked{d.lblValueToBeResolved->text(), d.optRemoveReports->isChecked()};
        // std::exchange runs the action once and clears it, so the second OK finds no late report
        // added for Delta.
        if (whileAsking && d.lblValueToBeResolved->text() == QStringLiteral("Epsilon")) std::exchange(whileAsking, nullptr)();
        if (d.lblValueToBeResolved->text() == QStringLiteral("Gamma")) {
            d.optRemoveReports->setChecked(true);
        } else {
            d.optMoveReportsTo->setChecked(true);
            d.cmbMoveChoice->setCurrentText(QStringLiteral("Acme"));
        }
        d.cmdOK->click();
    });
    auto askedText = [&] {
        QStringList out;
        for (const Asked& a : asked) out << a.name + (a.removeSelected ? QStringLiteral(" (remove)") : QStringLiteral(" (move)"));
        return out;
    };

    // Delta, unused when the save looked, gets a report while the last question is open
    whileAsking = [&] { report(QStringLiteral("Delta")); };
    box.dialogs().shown.clear();
    f->cmdOK->click();
    // Gamma opens with move and is answered remove; Epsilon then opens with remove, the option
    // chosen last.
    EXPECT_EQ(askedText(), (QStringList{"Gamma (move)", "Epsilon (remove)"}));
    // One prompt and no ProgramEnded: the save refused and the window stays open.
    ASSERT_EQ(prompts().size(), 1) << "refused, not ended";
    EXPECT_TRUE(prompts().front().contains(QStringLiteral("Delta is used by a report stored a moment ago; press OK to decide again")))
        << prompts().front().toStdString();
    EXPECT_FALSE(prompts().front().contains(QStringLiteral("tblMeta"))) << prompts().front().toStdString();
    EXPECT_EQ(query(QStringLiteral("select strName from tblMeta1 order by strName")),
              (QStringList{"Acme", "Beta", "Delta", "Epsilon", "Gamma"}));
    // Four reports: Gamma's two, Epsilon's one and Delta's late one.
    EXPECT_EQ(query(QStringLiteral("select count(*) from tblReports")), QStringList{"4"}) << "no report deleted";

    // without that report, OK asks the same and saves
    exec(QStringLiteral("delete from tblReports where intMeta1ID = %1").arg(idOf(QStringLiteral("Delta"))));
    asked.clear();
    box.dialogs().shown.clear();
    EXPECT_THROW(f->cmdOK->click(), hltest::ProgramEnded) << prompts().join(QStringLiteral("\n")).toStdString();
    // The second run's first question, Gamma, opens with move, the option Epsilon was answered
    // with in the first run.
    EXPECT_EQ(askedText(), (QStringList{"Gamma (move)", "Epsilon (remove)"})) << "the option kept from the last question";
    EXPECT_EQ(query(QStringLiteral("select strName from tblMeta1 order by strName")), QStringList{"Acme"});
    // Gamma's two reports are gone and Epsilon's one now belongs to Acme, so the join gives a
    // single Acme row.
    EXPECT_EQ(query(QStringLiteral("select m.strName from tblReports r inner join tblMeta1 m on r.intMeta1ID = m.intMeta1ID")),
              QStringList{"Acme"})
        << "Gamma's reports deleted, Epsilon's moved";
}

TEST_P(Saving, TargetThreeIsEditedInTheServerDialogAndCancelChangesNothing) {
    START_OR_SKIP(f);
    // Index 2 is target 3: the value is edited through the server dialog, not typed in the text
    // box.
    f->cmbReportTo->setCurrentIndex(2);
    EXPECT_FALSE(f->txtReportToValue->isVisibleTo(f));
    EXPECT_TRUE(f->cmdEdit->isVisibleTo(f));
    const QString before = gGlobal->ReportToValue;
    QString shownConnection;
    // The first answer records the connection the logon opened with and cancels; the second fills
    // server and database and presses OK.
    answer({[&](QDialog& d) {
                auto* l = qobject_cast<frmSQLLogon*>(&d);
                shownConnection = l->strConnection;
                l->cmdCancel->click();
                return d.result();
            },
            [](QDialog& d) {
                auto* l = qobject_cast<frmSQLLogon*>(&d);
                l->txtServer->setText(QStringLiteral("reports.example"));
                l->txtDatabase->setText(QStringLiteral("Horalind"));
                l->cmdOK->click();
                return d.result();
            }});
    f->cmdEdit->click();
    EXPECT_EQ(shownConnection, before);
    EXPECT_EQ(gGlobal->ReportToValue, before) << "Cancel changes nothing";
    f->cmdEdit->click();
    // The second edit writes straight into gGlobal, before any save.
    const QString edited = gGlobal->ReportToValue;
    EXPECT_TRUE(edited.contains(QStringLiteral("reports.example"))) << "stored at once: " << edited.toStdString();
    subSaveValuesKeepsIt(f, edited);
}

TEST_P(Saving, TheWebTargetWritesTheXmlCopiesThatAWebClientReadsBack) {
    START_OR_SKIP(f);
    // Index 0 is target 1, read back later as ReportTo 1.
    f->cmbReportTo->setCurrentIndex(0);
    f->txtReportToValue->setText(QStringLiteral("http://intranet.example/hl"));
    EXPECT_THROW(f->cmdOK->click(), hltest::ProgramEnded) << prompts().join(QStringLiteral("\n")).toStdString();
    // OK writes the five XML copies into the database folder, listed by name.
    const QStringList files = QDir(fncDatabaseFolder()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files, (QStringList{"HLMeta1.xml", "HLMeta2.xml", "HLMeta3.xml", "HLMetaLists.xml", "HLSettings.xml"}));

    // published as they are on a web server, and read there by a client of the web target
    rtest::TestWebServer web;
    for (const QString& name : files) {
        QFile file(QDir(fncDatabaseFolder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        web.setFile(name, file.readAll());
    }
    // the client runs elsewhere: no database in its own database folder, none to be made
    subCloseConnection();
    const QString clientFolder = box.root() + QStringLiteral("/client");
    QDir().mkpath(clientFolder);
    qputenv("HORALIND_DATABASE_DIR", clientFolder.toUtf8());
    gDBFolder = clientFolder;
    blnMayCreateDB = false;
    gGlobal = std::make_shared<cGlobalSettings>();
    // Target 1 reads from the web address; no prompt may appear.
    ASSERT_TRUE(gGlobal->ReadGlobalSettings(1, web.baseUrl())) << prompts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(prompts(), QStringList());
    QStringList asked;
    for (const auto& r : web.requests()) asked << QString::fromUtf8(r.path);
    // Sorted, because only which files were fetched is checked, not the order.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"/horalind/HLMeta1.xml", "/horalind/HLMeta2.xml", "/horalind/HLMeta3.xml",
                                  "/horalind/HLMetaLists.xml", "/horalind/HLSettings.xml"}));
    EXPECT_EQ(gGlobal->ReportTo, 1);
    EXPECT_EQ(gGlobal->ReportToValue, QStringLiteral("http://intranet.example/hl"));
    EXPECT_EQ(gGlobal->CostCarrier, 2);
    ASSERT_GE(gGlobal->MetaDataLists.Count(), 2);
    EXPECT_EQ(gGlobal->MetaDataLists.ItemAt(0).Caption, QStringLiteral("Customer"));
    EXPECT_EQ(gGlobal->MetaDataLists.ItemAt(0).MetaDic.Keys(), (QStringList{"Acme", "Beta"}));
    EXPECT_EQ(gGlobal->MetaDataLists.ItemAt(1).Caption, QStringLiteral("Task"));
    // The keys come back by name, Build before Design, although the setup lists Design first.
    EXPECT_EQ(gGlobal->MetaDataLists.ItemAt(1).MetaDic.Keys(), (QStringList{"Build", "Design"}));
}

// adotest::dbName names each instance after its database kind.
INSTANTIATE_TEST_SUITE_P(Db, Saving, ::testing::Values(Db::File, Db::Server), adotest::dbName);

}  // namespace
