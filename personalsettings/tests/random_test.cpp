// Seeded random input through the personal settings window, started through the program's
// Main: the program keeps running, every event is handled in time, nothing is stored unless
// OK was pressed, and what OK stores is what the window showed: the ticked values of each
// list, the filters, the conversions, the rate, the report target and the subject flag.
#include "personalsettings/tests/fixture.h"

#include "common/settings/personalsettings.h"
#include "personalsettings/settingsform.h"
#include "personalsettings/startup.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/vb/conversions.h"
#include "tests/support/randominput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

#include <map>

namespace {

QString yes(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }
QString amount(double d) { return QString::number(d, 'f', 4); }

class RandomInput : public pstest::PersonalSettingsTest {
protected:
    // The ticked values of each tab as the window showed them last (the stored ones for a
    // tab not shown yet), and the hour texts as stored at start.
    std::map<int, QStringList> ticked;
    const pstest::PersonalSetup setup;
    void startShowing() {
        ticked.clear();
        for (int k = 0; k < setup.lists.size(); ++k) ticked[k] = setup.lists[k].values;
    }
    QString shown(hl::ps::frmHLPersSettings* f) {
        if (f->shownTab() >= 0) {
            QStringList names;
            for (int i = 0; i < f->lstMeta->count(); ++i) {
                const QListWidgetItem* item = f->lstMeta->item(i);
                if (item->checkState() == Qt::Checked && !names.contains(item->text(), Qt::CaseInsensitive))
                    names << item->text();
            }
            ticked[f->shownTab()] = names;
        }
        QStringList out;
        for (int k = 0; k < f->tbsLists->count(); ++k) {
            QStringList names = ticked[k];
            names.sort();
            out << QStringLiteral("list \"%1\": %2").arg(f->tbsLists->tabText(k), names.join(QStringLiteral(", ")));
        }
        auto hours = [](const QLineEdit* e, const QString& before) {
            return vb::ParseNumber(e->text()) ? e->text().trimmed() : before;
        };
        const auto rate = vb::ParseNumber(f->txtPersonalRate->text());
        out << QStringLiteral("filters: events %1, private %2, recurring %3")
                   .arg(yes(f->chkEvents->isChecked()), yes(f->chkPrivate->isChecked()), yes(f->chkRecurring->isChecked()))
            << QStringLiteral("full days %1 as %2 hours, lunch %3 of %4 hours")
                   .arg(yes(f->chkConvertFullDayToHours->isChecked()), hours(f->txtFullDayHours, setup.convert24Hours),
                        yes(f->chkRemoveLunch->isChecked()), hours(f->txtLunchHours, setup.removeLunchHours))
            << QStringLiteral("rate %1").arg(rate ? amount(vb::CCur(*rate)) : QStringLiteral("(not a number)"))
            << QStringLiteral("subject %1").arg(yes(f->chkWriteSubject->isChecked()));
        if (!f->chkLocalCube->isHidden()) out << QStringLiteral("local cube %1").arg(yes(f->chkLocalCube->isChecked()));
        const int target = f->cmbReportTo->currentIndex() + 1;
        if (target == 1 || target == 2)
            out << QStringLiteral("target %1 %2").arg(target).arg(f->txtReportToValue->text().trimmed());
        return out.join(u'\n');
    }
    QString saved(bool localCubeShown) {
        hl::cPersonalSettings p;
        if (!p.GetValuesFromSettings()) return QStringLiteral("(the settings cannot be read)");
        QStringList out;
        for (const hl::cMetaDictionary& l : p.MetaDataLists) {
            QStringList names = l.MetaDic.Keys();
            names.sort();
            out << QStringLiteral("list \"%1\": %2").arg(l.Caption, names.join(QStringLiteral(", ")));
        }
        out << QStringLiteral("filters: events %1, private %2, recurring %3")
                   .arg(yes(p.FilterEvents), yes(p.FilterPrivate), yes(p.FilterRecurring))
            << QStringLiteral("full days %1 as %2 hours, lunch %3 of %4 hours")
                   .arg(yes(p.Convert24), p.Convert24Hours.toString(), yes(p.RemoveLunch), p.RemoveLunchHours.toString())
            << QStringLiteral("rate %1").arg(amount(p.PersonalRate)) << QStringLiteral("subject %1").arg(yes(p.WriteSubject));
        if (localCubeShown) out << QStringLiteral("local cube %1").arg(yes(p.CreateLocalCube));
        if (p.ReportChoice == 1 || p.ReportChoice == 2) out << QStringLiteral("target %1 %2").arg(p.ReportChoice).arg(p.ReportValue);
        return out.join(u'\n');
    }
};

TEST_F(RandomInput, TheSettingsWindowTakesEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    int started = 0;
    bool localCubeShown = false;
    hltest::driveRandomly(input, {
        [this]() -> QWidget* {
            writeFileDatabase();
            writePersonalSettings(setup);
            startShowing();
            return startProgram();
        },
        [this] { return hltest::storedState({dbFolder(), box.registryFolder(), box.documentsFolder()}); },
        [this] {
            TearDown();
            SetUp();
        },
        [&](hltest::RandomInput& in, QWidget* w) {
            auto* f = static_cast<hl::ps::frmHLPersSettings*>(w);
            in.committing(f->cmdOK);
            // Every other start goes on until OK, so that saves are compared with the window.
            if (started++ % 2) in.avoid(f->cmdCancel);
        },
        [&]() -> QString {
            hl::ps::frmHLPersSettings* f = hl::ps::gPersForm;
            if (!f) return QString();
            localCubeShown = !f->chkLocalCube->isHidden();
            return shown(f);
        },
        [&] { return saved(localCubeShown); },
    });
}

}  // namespace
