// Seeded random input through the settings window (both list tabs, the value tree, the
// dialogs it opens), started through the program's Main: the program keeps running, every
// event is handled in time, nothing is stored unless OK was pressed, and what OK stores is
// what the window showed: each list's values, their categories and the lists' captions.
#include "commonsettings/tests/fixture.h"

#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "commonsettings/settingsform.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/owc/spreadsheet.h"
#include "tests/support/randominput.h"

#include <QPushButton>

#include <map>

namespace {

// One line per value: name, category and super category, sorted; a name counts once,
// letter case ignored, as the list keeps the first row of a name.
struct ListText {
    QString caption;
    QStringList values;
    QString text(int n) const {
        QStringList sorted = values;
        sorted.sort();
        return QStringLiteral("list %1 \"%2\":\n  ").arg(n).arg(caption) + sorted.join(QStringLiteral("\n  "));
    }
};

class RandomInput : public cstest::CommonSettingsTest {
protected:
    // The lists as the window shows them: a list's values as its sheet showed them last (the
    // stored ones for a list not shown yet), the captions as the caption sheet shows them.
    std::map<int, ListText> shownLists;
    std::map<int, QStringList> storedAtStart;
    static QStringList namesOf(const ListText& l) {
        QStringList names;
        for (const QString& v : l.values) names << v.section(u'\t', 0, 0);
        return names;
    }
    void startShowing() {
        shownLists.clear();
        const cstest::CommonSetup setup;
        for (int n = 1; n <= 3; ++n) {
            ListText& l = shownLists[n];
            if (n > setup.lists.size()) continue;
            l.caption = setup.lists[n - 1].caption;
            for (const cstest::Value& v : setup.lists[n - 1].values) l.values << v.name + u'\t' + v.category + u'\t' + v.superCategory;
            storedAtStart[n] = namesOf(l);
        }
    }
    QString shown(hl::frmSettingsXP* f) {
        if (f->exsList && f->shownList() > 0) {
            owc::SheetModel* sheet = f->exsList->CurrSheet;
            QStringList values, names;
            for (int r = 2; r <= 2000; ++r) {
                const QString name = hl::frmSettingsXP::fncClearInvalidValues(sheet->Cells(r, 1).Value());
                if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive)) continue;
                names << name;
                values << name + u'\t' + hl::frmSettingsXP::fncClearInvalidValues(sheet->Cells(r, 2).Value()) + u'\t' +
                              hl::frmSettingsXP::fncClearInvalidValues(sheet->Cells(r, 3).Value());
            }
            shownLists[f->shownList()].values = values;
        }
        QStringList out;
        for (int n = 1; n <= 3; ++n) {
            ListText l = shownLists[n];
            if (f->exsCategories) l.caption = f->exsCategories->CurrSheet->Cells(n + 1, 1).Value().toString().remove(u':');
            out << l.text(n);
        }
        return out.join(u'\n');
    }
    QString saved() {
        hl::subCloseConnection();
        hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
        if (!hl::gGlobal->ReadGlobalSettings(2, QString())) return QStringLiteral("(the settings cannot be read)");
        hl::subCloseConnection();
        QStringList out;
        for (int n = 1; n <= 3; ++n) {
            ListText l;
            if (n <= hl::gGlobal->MetaDataLists.Count()) {
                const hl::cMetaDictionary& d = hl::gGlobal->MetaDataLists.ItemAt(n - 1);
                l.caption = d.Caption;
                const QStringList shownNames = namesOf(shownLists[n]);
                for (const hl::cMetaData& v : d.MetaDic.Items()) {
                    // A value taken out of the list stays when the question what becomes of its
                    // reports is cancelled: only a value stored at start can be so kept.
                    if (!shownNames.contains(v.MetaName, Qt::CaseInsensitive) && storedAtStart[n].contains(v.MetaName))
                        continue;
                    l.values << v.MetaName + u'\t' + v.Category + u'\t' + v.SuperCategory;
                }
            }
            out << l.text(n);
        }
        return out.join(u'\n');
    }
};

TEST_F(RandomInput, TheSettingsWindowTakesEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    int started = 0;
    hltest::driveRandomly(input, {
        [this]() -> QWidget* {
            writeFileDatabase();
            startShowing();
            return startAndShow();
        },
        [this] { return hltest::storedState({dbFolder(), box.registryFolder()}); },
        [this] {
            TearDown();
            SetUp();
        },
        [&started](hltest::RandomInput& in, QWidget* w) {
            auto* f = static_cast<hl::frmSettingsXP*>(w);
            in.committing(f->cmdOK);
            // Every other start goes on until OK, so that saves are compared with the window.
            if (started++ % 2) in.avoid(f->cmdCancel);
        },
        [this] { return hl::gSettingsForm ? shown(hl::gSettingsForm) : QString(); },
        [this] { return saved(); },
    });
}

}  // namespace
