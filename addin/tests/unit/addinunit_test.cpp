// The add-in's helpers on their own: the message classes that count as appointments, the
// pane's fill from the settings text, and the folder rule of the buttons.
#include "addin/calendarreactions.h"
#include "addin/globals.h"
#include "addin/pane.h"
#include "addin/toolbaritem.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/personalsettings.h"
#include "tests/support/seams.h"

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace hl;

namespace {

// SetUp picks the add-in's program profile and clears the error state; TearDown also resets the
// add-in's globals, such as gPersonal, so no case sees another's settings.
class AddinUnit : public ::testing::Test {
protected:
    void SetUp() override {
        setProgram(profileFor(Deliverable::Addin));
        resetErrorState();
    }
    void TearDown() override {
        resetAddinState();
        resetErrorState();
    }
    hltest::Sandbox box;
};

}  // namespace

TEST_F(AddinUnit, MessageClassesOfAppointmentsInAnyLetterCase) {
    // Matching is on the class's start and ignores letter case. "IPM.Appointmen" is one letter
    // short and fails, a cancelled meeting fails although it lies under Schedule.Meeting, and the
    // empty class fails.
    const std::pair<const char*, bool> cases[] = {
        {"IPM.Appointment", true},
        {"ipm.appointment", true},
        {"IPM.Appointment.Travel form", true},
        {"IPM.Schedule.Meeting.Request", true},
        {"ipm.schedule.meeting.REQUEST", true},
        {"IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}", true},
        {"IPM.Schedule.Meeting.Canceled", false},
        {"IPM.Note", false},
        {"IPM.Appointmen", false},
        {"", false},
    };
    for (const auto& [messageClass, expected] : cases) EXPECT_EQ(fncIsAppointmentClass(QString::fromLatin1(messageClass)), expected) << messageClass;
}

TEST_F(AddinUnit, ThePanesFillGivesBackTheSameSettingsPasswordIncluded) {
    gPersonal = std::make_shared<cPersonalSettings>();
    // Each CRLF-ended line is "caption:value;value;". This text gives two lists, Customer with two
    // values and Task with one, hence the counts 2 and 1 checked at the end.
    gPersonal->subPopulateMetadataList(QStringLiteral("Customer:Acme;Beta;\r\nTask:Design;\r\n"));
    gPersonal->ReportChoice = 3;
    gPersonal->ReportValue = QStringLiteral("Data Source=db.example.org;Initial Catalog=hl;User ID=anna;Password=s3cret;");
    gPersonal->PersonalRate = 85.5;
    gPersonal->FilterEvents = false;
    gPersonal->FilterPrivate = true;
    gPersonal->FilterRecurring = false;
    // Taken before the pane sees the text; comparing afterwards shows that setSettings leaves the
    // global settings as they were, password included.
    const QString before = gPersonal->fncBuildBody();
    Pane pane;
    pane.setSettings(gPersonal->fncBuildBody());
    EXPECT_EQ(gPersonal->fncBuildBody(), before);
    EXPECT_TRUE(gPersonal->ReportValue.contains(QStringLiteral("Password=s3cret")));
    EXPECT_EQ(pane.cmbMeta[0]->count(), 2);
    EXPECT_EQ(pane.cmbMeta[1]->count(), 1);
}

TEST_F(AddinUnit, AProgramIsTakenFromAFolderOnlyWhenNoOtherUserCanChangeIt) {
    const QString folder = box.root() + QStringLiteral("/db");
    QDir().mkpath(folder);
    // The baseline: the owner may do everything, while group and others may read and run but not
    // write.
    const QFile::Permissions safe = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::ExeOther;
    struct Case {
        const char* what;
        bool present;
        QFile::Permissions file;
        QFile::Permissions dir;
        bool expected;
    };
    // Each failing case adds one group or other write bit to the file or to the folder.
    // fncMayStartFrom tests both for S_IWGRP and S_IWOTH, so any one bit turns the answer to
    // false.
    const Case cases[] = {
        {"only the user writes", true, safe, safe, true},
        {"the group writes the file", true, safe | QFile::WriteGroup, safe, false},
        {"everyone writes the file", true, safe | QFile::WriteOther, safe, false},
        {"the group writes the folder", true, safe, safe | QFile::WriteGroup, false},
        {"everyone writes the folder", true, safe, safe | QFile::WriteOther, false},
        {"no program there", false, safe, safe, false},
    };
    for (const Case& c : cases) {
        // Clears the previous case's program, so the case with no program finds none.
        QFile::remove(folder + QStringLiteral("/HLReporting"));
        if (c.present) {
            box.writeFile(QStringLiteral("db/HLReporting"), "#!/bin/sh\n");
            QFile::setPermissions(folder + QStringLiteral("/HLReporting"), c.file);
        }
        QFile::setPermissions(folder, c.dir);
        // With and without a trailing slash: fncRemoveTrailingSlash makes both paths the same.
        EXPECT_EQ(fncMayStartFrom(folder + QStringLiteral("/"), QStringLiteral("HLReporting")), c.expected) << c.what;
        EXPECT_EQ(fncMayStartFrom(folder, QStringLiteral("HLReporting")), c.expected) << c.what;
    }
    // The folder is put back to the baseline before the empty-folder check.
    QFile::setPermissions(folder, safe);
    // A blank folder is refused before any file is looked at.
    EXPECT_FALSE(fncMayStartFrom(QString(), QStringLiteral("HLReporting")));
}

// A comboWidth of 0 means the pane is too small for any layout, so the combos keep their earlier
// geometry. Row cases check both combos at y 1, side by side and of equal width. Stacked cases
// check the pairs at (5,18) and (5,55) with the second label at y 41. For example, docked right at
// 185 wide gives combos 180 wide.
TEST_F(AddinUnit, ThePaneLaysOutOnePairUnderTheOtherOrOneRowByItsShape) {
    gPersonal = std::make_shared<cPersonalSettings>();
    gPersonal->subPopulateMetadataList(QStringLiteral("Customer:Acme;Beta;\r\nTask:Design;\r\n"));
    Pane pane;
    pane.setSettings(gPersonal->fncBuildBody());
    struct Case {
        const char* what;
        QSize size;
        int comboWidth;  // 0: the layout before stays
        bool oneRow;
        int logoLeft;    // -1: aligned to the right edge
    };
    const Case cases[] = {
        {"docked right", QSize(185, 600), 180, false, -1},
        {"narrow", QSize(60, 400), 92, false, -16},
        {"docked at the bottom", QSize(600, 60), -1, true, -1},
        {"too short and narrow for a row", QSize(90, 40), 0, true, -16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect before0 = pane.cmbMeta[0]->geometry();
        pane.resize(c.size);
        pane.UserControl_Resize();
        if (c.comboWidth == 0) {
            EXPECT_EQ(pane.cmbMeta[0]->geometry(), before0);
        } else if (c.oneRow) {
            EXPECT_EQ(pane.cmbMeta[0]->y(), 1);
            EXPECT_EQ(pane.cmbMeta[1]->y(), 1);
            EXPECT_GT(pane.cmbMeta[1]->x(), pane.cmbMeta[0]->x() + pane.cmbMeta[0]->width());
            EXPECT_EQ(pane.cmbMeta[0]->width(), pane.cmbMeta[1]->width());
        } else {
            EXPECT_EQ(pane.cmbMeta[0]->geometry().topLeft(), QPoint(5, 18));
            EXPECT_EQ(pane.cmbMeta[1]->geometry().topLeft(), QPoint(5, 55));
            EXPECT_EQ(pane.cmbMeta[0]->width(), c.comboWidth);
            EXPECT_EQ(pane.lblMeta[1]->y(), 41);
        }
        // -1 means right-aligned: x is the pane width minus the logo width. In the narrow cases
        // the logo sits at -16, partly outside the left edge.
        const int logoLeft = c.logoLeft == -1 ? c.size.width() - pane.imgLogo->width() : c.logoLeft;
        EXPECT_EQ(pane.imgLogo->x(), logoLeft);
        // The logo's bottom alignment is checked only for panes taller than 140.
        if (c.size.height() > 140) {
            EXPECT_EQ(pane.imgLogo->y(), c.size.height() - pane.imgLogo->height());
        }
    }
}
