/*
 * The editor window of the common settings. It shows a tab per captioned meta list over one
 * spreadsheet that edits the selected list, a second sheet for the lists' captions, a tree of
 * values by category, the cost carrier, the report target and three tri-state options. The data
 * lives in gGlobal: subFillMeta copies a list into the sheet, subSaveMetaList reads it back, and
 * m_shownList marks which list the sheet holds, so every tab change and OK first saves the shown
 * list. A startup timer fills the values after construction, and a five-second timer picks up
 * caption edits and changes in the value count. OK saves to the database the settings were read
 * from, only while it is as remembered, and ends the program; Cancel ends it unsaved.
 */
#include "commonsettings/settingsform.h"
#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/listhandler.h"
#include "platform/ado/recordset.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

namespace hl {

// Cleared by the destructor when it points to this window; main checks it to learn whether
// anything was loaded.
QPointer<frmSettingsXP> gSettingsForm;

namespace {

// The minimum row count for every sheet range; a longer list extends the ranges to its count plus
// the header row.
constexpr int kSheetRows = 2000;  // header and 1999 values
// The characters the database holds in a value's name, category and super category.
constexpr int kValueTextLimit = 255;
// Subtracted in setHeightTwips so that heights given as whole-window sizes become client heights.
constexpr int kFrameTwips = 450;  // title bar and borders

QString title() { return program().title; }

// Example: cellAddress("G", 5) gives "G5".
QString cellAddress(const char* column, int row) { return QLatin1String(column) + QString::number(row); }

// A stored text as a cell shows it: one that the sheet would read as a formula ("=...") or
// whose first quote it would drop goes in behind a quote, so that it stays the same text.
QString literal(const QString& text) {
    // Example: "=x" becomes "'=x" and "'a" becomes "''a"; every other text is unchanged.
    return text.startsWith(u'=') || text.startsWith(u'\'') ? u'\'' + text : text;
}

// Half to even, as the window's pixel arithmetic rounds.
int roundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// The background picture: a calm band of blue behind the lists, lighter below; the panel
// behind the buttons reaches to the right edge of a window of the given width.
QImage drawBackground(int width = 792) {
    // Never narrower than 792 pixels, so the gradient and the panel exist before the final width
    // is known; the height is fixed at 511.
    QImage image(std::max(width, 792), 511, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 511);
    sky.setColorAt(0.0, QColor(222, 231, 247));
    sky.setColorAt(0.55, QColor(241, 245, 252));
    sky.setColorAt(1.0, QColor(250, 250, 247));
    p.fillRect(image.rect(), sky);
    // A quiet panel behind the buttons on the right.
    p.fillRect(QRect(664, 0, image.width() - 664, 511), QColor(212, 223, 241));
    p.setPen(QColor(180, 196, 224));
    p.drawLine(663, 0, 663, 511);
    return image;
}

}  // namespace

frmSettingsXP::frmSettingsXP(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmSettingsXP"));
    // The window is not deleted on close, and gSettingsForm, a QPointer, is cleared by the
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_background = drawBackground();

    tbsLists = new QTabBar(this);
    tbsLists->setObjectName(QStringLiteral("tbsLists"));
    tbsLists->setExpanding(false);
    place(tbsLists, 0, 0, 9765, 325);

    treMetaView = new QTreeWidget(this);
    treMetaView->setObjectName(QStringLiteral("treMetaView"));
    treMetaView->setHeaderHidden(true);
    place(treMetaView, 6960, 360, 2895, 5055);

    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    place(cmdOK, 10080, 2880, 1695, 405);
    cmdCancel = new QPushButton(this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    place(cmdCancel, 10080, 3360, 1695, 405);

    lblCostCarrier = new QLabel(this);
    lblCostCarrier->setObjectName(QStringLiteral("lblCostCarrier"));
    place(lblCostCarrier, 10080, 4080, 1695, 240);
    cmbCostCarrier = new QComboBox(this);
    cmbCostCarrier->setObjectName(QStringLiteral("cmbCostCarrier"));
    place(cmbCostCarrier, 10080, 4320, 1695, 315);
    Label1 = new QLabel(QStringLiteral("*"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red"));
    place(Label1, 9960, 4340, 120, 240);

    cmdAdvanced = new QPushButton(this);
    cmdAdvanced->setObjectName(QStringLiteral("cmdAdvanced"));
    place(cmdAdvanced, 10080, 4800, 1695, 405);
    cmdLess = new QPushButton(this);
    cmdLess->setObjectName(QStringLiteral("cmdLess"));
    // cmdLess shares cmdAdvanced's place, and only one of the two is visible at a time.
    place(cmdLess, 10080, 4800, 1695, 405);
    cmdLess->hide();

    chkADDepertment = new QCheckBox(this);
    chkADDepertment->setObjectName(QStringLiteral("chkADDepertment"));
    chkDisableItems = new QCheckBox(this);
    chkDisableItems->setObjectName(QStringLiteral("chkDisableItems"));
    chkHidePersonalMore = new QCheckBox(this);
    chkHidePersonalMore->setObjectName(QStringLiteral("chkHidePersonalMore"));
    // The three check boxes stack downward from 5520 twips, 480 twips apart.
    int top = 5520;
    for (QCheckBox* c : {chkADDepertment, chkDisableItems, chkHidePersonalMore}) {
        place(c, 8760, top, 3000, 330);
        top += 480;
    }

    fraReporting = new QGroupBox(this);
    fraReporting->setObjectName(QStringLiteral("fraReporting"));
    place(fraReporting, 40, 6720, 8500, 735);
    cmbReportTo = new QComboBox(fraReporting);
    cmbReportTo->setObjectName(QStringLiteral("cmbReportTo"));
    place(cmbReportTo, 120, 240, 3555, 315);
    txtReportToValue = new QLineEdit(fraReporting);
    txtReportToValue->setObjectName(QStringLiteral("txtReportToValue"));
    place(txtReportToValue, 3720, 240, 4680, 315);
    cmdEdit = new QPushButton(this);
    cmdEdit->setObjectName(QStringLiteral("cmdEdit"));
    place(cmdEdit, 3720, 6930, 2535, 375);
    cmdEdit->hide();

    timStartup = new QTimer(this);
    timStartup->setObjectName(QStringLiteral("timStartup"));
    // Repeating, but timStartup_Timer stops it at its first tick, so the values are filled once,
    // after the constructor has returned.
    timStartup->setSingleShot(false);
    timCheckCategories = new QTimer(this);
    timCheckCategories->setObjectName(QStringLiteral("timCheckCategories"));
    // Started only once the values are filled, in timStartup_Timer.
    timCheckCategories->setInterval(5000);

    // Built at the expanded height with every control in place; the startup tick collapses it.
    setFixedWidth(win::twipsToPixelsX(kDesignWidth));
    setHeightTwips(kExpandedHeight);

    connect(cmbCostCarrier, &QComboBox::currentIndexChanged, this, [this] { cmbCostCarrier_Click(); });
    connect(cmbReportTo, &QComboBox::currentIndexChanged, this, [this] { cmbReportTo_Click(); });
    connect(tbsLists, &QTabBar::currentChanged, this, [this] { tbsLists_Change(); });
    connect(timStartup, &QTimer::timeout, this, [this] { timStartup_Timer(); });
    connect(timCheckCategories, &QTimer::timeout, this, [this] { timCheckCategories_Timer(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdAdvanced, &QPushButton::clicked, this, [this] { cmdAdvanced_Click(); });
    connect(cmdLess, &QPushButton::clicked, this, [this] { cmdLess_Click(); });

    // The buttons' column and the check boxes widen to the right for longer captions.
    m_captionGroups.add({cmdOK, cmdCancel, lblCostCarrier, cmbCostCarrier, cmdAdvanced, cmdLess});
    m_captionGroups.add({chkADDepertment, chkDisableItems, chkHidePersonalMore});

    Form_Load();
}

// The timers stop first so that no tick runs on a window being destroyed.
frmSettingsXP::~frmSettingsXP() {
    timStartup->stop();
    timCheckCategories->stop();
    if (gSettingsForm == this) gSettingsForm = nullptr;
}

// All layout numbers here are twips, converted per axis to pixels.
void frmSettingsXP::place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(win::twipsToPixelsX(left), win::twipsToPixelsY(top), win::twipsToPixelsX(width), win::twipsToPixelsY(height));
}

// The heights count the title bar and the borders, as the system's window heights do.
void frmSettingsXP::setHeightTwips(int twips) { setFixedHeight(win::twipsToPixelsY(twips - kFrameTwips)); }

// Lists are numbered 1 to 3 against the 0-based collection. The result is nullptr without gGlobal
// or out of range, and callers use that to skip missing lists.
cMetaDictionary* frmSettingsXP::list(int n) {
    if (!gGlobal || n < 1 || n > gGlobal->MetaDataLists.Count()) return nullptr;
    return &gGlobal->MetaDataLists.ItemAt(n - 1);
}

// Maps a tab index to its list number, giving 0 for no tab (-1) or one out of range. Tabs exist
// only for captioned lists, so tab 0 may be list 2.
int frmSettingsXP::listOfTab(int tab) const { return tab >= 0 && tab < m_tabLists.size() ? m_tabLists.at(tab) : 0; }

void frmSettingsXP::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_background);
}

void frmSettingsXP::Form_Load() {
    // The tab bar takes the picture's colour at its centre.
    subApplyBackColorToControl(m_background, tbsLists);
    subSetCaptions();

    exsList = std::make_unique<cListHandler>();
    exsList->ListName = QStringLiteral("exsList");
    exsList->Top = static_cast<qint16>(325);
    exsList->LeftPos = 0;
    exsList->Height = 5055;
    exsList->setWidth(6800);
    exsList->AddToForm(this);
    exsList->SetExcelVisible(true);
    exsList->ColHeaders(false);
    if (exsList->CurrSheet) exsList->CurrSheet->protection().AllowSorting = false;
    if (exsList->ObjectList)
        connect(exsList->ObjectList, &owc::Spreadsheet::pasteLeftOut, this, [this](const QStringList& texts) { subPasteLeftOut(texts); });
    if (exsList->ObjectList) {
        // A paste never puts more into a name, category or super category than the database
        // stores there; a longer typed text is refused at OK, naming it.
        for (int column = 1; column <= 3; ++column) exsList->CurrSheet->setTextLimit(column, kValueTextLimit);
        connect(exsList->ObjectList, &owc::Spreadsheet::pasteOverlong, this,
                [this](const QList<owc::OverlongPaste>& cells) { subPasteOverlong(cells); });
    }

    exsCategories = std::make_unique<cListHandler>();
    exsCategories->ListName = QStringLiteral("exsCategories");
    exsCategories->Top = 5600;
    exsCategories->LeftPos = 0;
    exsCategories->Height = 1300;
    exsCategories->setWidth(8500);
    exsCategories->AddToForm(this);
    exsCategories->SetExcelVisible(false);
    // The caption sheet reaches down to the report frame; the frame's caption stays in front.
    fraReporting->raise();
    cmdEdit->raise();

    // The fill waits for the first tick, after the window is built.
    timStartup->setInterval(500);
    timStartup->start();
}

void frmSettingsXP::subSetCaptions() {
    try {
        subLogStep(QStringLiteral("Setting captions for the current form!"));
        setWindowTitle(QLatin1Char(' ') + title());
        {
            // Signals are blocked while the entries are rebuilt, so clearing and refilling do not
            // run the cost carrier and tab handlers on half-built lists.
            const QSignalBlocker b1(cmbCostCarrier), b2(tbsLists);
            cmbCostCarrier->clear();
            while (tbsLists->count() > 0) tbsLists->removeTab(0);
            m_tabLists.clear();
            m_costEntries.clear();
            cmbCostCarrier->addItem(LNGPERSON);
            // m_costEntries maps a combo index to the stored cost carrier code: the person is 1
            // and list n is n+1. Example: with only lists 1 and 3 captioned the entries are 1, 2,
            // 4, so list 3 keeps code 4 at index 2.
            m_costEntries << 1;
            for (int n = 1; n <= 3; ++n) {
                const cMetaDictionary* l = list(n);
                if (!l || l->Caption.isEmpty()) continue;
                cmbCostCarrier->addItem(l->Caption);
                m_costEntries << n + 1;
                tbsLists->addTab(l->Caption);
                m_tabLists << n;
            }
            cmbCostCarrier->setCurrentIndex(-1);
            if (tbsLists->count() > 0) tbsLists->setCurrentIndex(0);
        }
        // The first tab, selected anew, counts as a tab change.
        if (tbsLists->count() > 0) tbsLists_Change();
        if (gGlobal && gGlobal->CostCarrier != 0) {
            // Each entry stands for its own list, so a stored cost carrier keeps its meaning.
            const int entry = m_costEntries.indexOf(gGlobal->CostCarrier);
            // A carrier whose list lost its caption has no entry and is reset to none, which OK
            // then refuses as not filled out.
            if (entry >= 0) cmbCostCarrier->setCurrentIndex(entry);
            else gGlobal->CostCarrier = 0;
        }
        lblCostCarrier->setText(LNGCOSTCARRIER);
        cmdOK->setText(LNGOK);
        cmdCancel->setText(LNGCANCEL);
        fraReporting->setTitle(LNGREPORT);
        // Filled only once, so a caption change does not clear the chosen target.
        if (cmbReportTo->count() < 2) {
            const QSignalBlocker b(cmbReportTo);
            cmbReportTo->clear();
            cmbReportTo->addItems({LNGREPORTTOASP, LNGREPORTTOACCESS, LNGREPORTTOSQL});
            cmbReportTo->setCurrentIndex(-1);
        }
        cmdEdit->setText(LNGSETTINGS + QStringLiteral("..."));
        cmdAdvanced->setText(LNGMORE);
        cmdLess->setText(LNGLESS);
        chkADDepertment->setText(LNGADDEPARTMENT);
        chkHidePersonalMore->setText(LNGHIDEPERSONALMORE);
        chkDisableItems->setText(LNGENABLEITEMS);
        // the window as wide as the captions need
        setFixedWidth(win::twipsToPixelsX(kDesignWidth) + m_captionGroups.fit());
        // The picture is redrawn at the new width so that the button panel reaches the right edge.
        m_background = drawBackground(width());
        update();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetCaptions"));
    }
}

void frmSettingsXP::timStartup_Timer() {
    // Stopped first so that a slow fill or the message box below cannot let the repeating timer
    // fire again.
    timStartup->stop();
    subSetValues();
    // Collapses to the height without the advanced options once the values are in.
    setHeightTwips(kCollapsedHeight);
    timCheckCategories->start();
    // Said at once, before anything is typed: OK will refuse on such a database.
    if (!m_readOnly.isEmpty())
        win::MsgBox(cGlobalSettings::fncReadOnlyText(m_readOnly) +
                        QStringLiteral("\r\n") + phrase("LNGSETTINGSREADONLYLOOK"),
                    win::vbExclamation, title());
}

void frmSettingsXP::subSetValues() {
    try {
        subLogStep(QStringLiteral("Setting values to the form"));
        // Edit mode is on while the caption sheet is written and off afterwards.
        exsCategories->setEditMode(true);
        if (gGlobal->CostCarrier != 0) {
            const int entry = m_costEntries.indexOf(gGlobal->CostCarrier);
            if (entry >= 0) cmbCostCarrier->setCurrentIndex(entry);
        }
        // Targets 1 to 3 are the combo's entries in order. Setting the index runs
        // cmbReportTo_Click, which fills the value box for that target before the stored value is
        // put in just after.
        if (gGlobal->ReportTo >= 1 && gGlobal->ReportTo <= 3) {
            cmbReportTo->setCurrentIndex(gGlobal->ReportTo - 1);
        } else {
            // A target without an entry (the partner service's) stays as stored until
            // another one is chosen.
            const QSignalBlocker b(cmbReportTo);
            cmbReportTo->setCurrentIndex(-1);
        }
        txtReportToValue->setText(gGlobal->ReportToValue);
        // A connection string is edited through the logon dialog, so its text box is hidden.
        if (gGlobal->ReportTo == 3) {
            txtReportToValue->hide();
            cmdEdit->show();
        }
        // Without tabs, list 1 is filled. m_shownList is then set to the tab's list, 0 when there
        // is none, so OK and tab changes never save the sheet into a list without a tab.
        subFillMeta(listOfTab(tbsLists->currentIndex()) ? listOfTab(tbsLists->currentIndex()) : 1);
        m_shownList = listOfTab(tbsLists->currentIndex());
        exsCategories->SetValue(QStringLiteral("A1"), LNGMETA);
        exsCategories->SetValue(QStringLiteral("B1"), LNGMETACATEGORY);
        exsCategories->SetValue(QStringLiteral("C1"), LNGMETASUPERCATEGORY);
        // last is the caption sheet's last row with a list; at least three rows stay visible.
        int last = 1;
        for (int n = 1; n <= 3; ++n) {
            const cMetaDictionary* l = list(n);
            if (!l) continue;
            const int r = n + 1;
            exsCategories->SetValue(cellAddress("A", r), literal(l->Caption));
            if (!l->CategoryCaption.isEmpty()) exsCategories->SetValue(cellAddress("B", r), literal(l->CategoryCaption));
            if (!l->SuperCategoryCaption.isEmpty())
                exsCategories->SetValue(cellAddress("C", r), literal(l->SuperCategoryCaption));
            last = r;
        }
        exsCategories->SetVisibleRange(QStringLiteral("A1:C") + QString::number(std::max(last, 3)));
        exsCategories->SetColumnWidth(QStringLiteral("A:C"), 100);
        exsCategories->AutoFitCols(QStringLiteral("A:C"));
        exsCategories->setEditMode(false);
        // A stored 2 is the undecided third state and makes the box tri-state; any other nonzero
        // value checks it. The default 2 applies when nothing is stored.
        auto tick = [](QCheckBox* box, const QVariant& v) {
            const int value = v.toInt();
            box->setTristate(value == 2);
            box->setCheckState(value == 2 ? Qt::PartiallyChecked : value != 0 ? Qt::Checked : Qt::Unchecked);
        };
        tick(chkHidePersonalMore, gGlobal->OtherSettings.GetValue(QStringLiteral("HidePersonalMore"), 2));
        tick(chkADDepertment, gGlobal->OtherSettings.GetValue(QStringLiteral("ADDepartment"), 2));
        tick(chkDisableItems, gGlobal->OtherSettings.GetValue(QStringLiteral("EnableItems"), 2));
        // Remembers the database and the stored state these values came from, for the check at OK.
        rememberStoredLists();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetValues"));
    }
}

void frmSettingsXP::cmbCostCarrier_Click() {
    try {
        const int index = cmbCostCarrier->currentIndex();
        // Clearing or a blocked refill leaves index -1, and nothing is stored then.
        if (index < 0 || index >= m_costEntries.size()) return;
        subLogStep(QStringLiteral("About to change Cost carrier to ") + QString::number(m_costEntries.at(index)));
        gGlobal->CostCarrier = m_costEntries.at(index);
        // Without a tab there is no list on screen to show again.
        if (tbsLists->currentIndex() >= 0) subSwitchTabs(tbsLists->currentIndex());
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subChangeCostCarrier"));
    }
}

void frmSettingsXP::cmbReportTo_Click() {
    // Combo indexes 0 to 2 are targets 1 to 3.
    if (cmbReportTo->currentIndex() >= 0) subToggleReportOption(cmbReportTo->currentIndex() + 1);
}

void frmSettingsXP::subToggleReportOption(int n) {
    try {
        subLogStep(QStringLiteral("About to toggle the report opetio to  ") + QString::number(n));
        const QString v = gGlobal->ReportToValue;
        switch (n) {
        case 1:
            // Target 1 is a web address, so the stored value is offered only when it contains HTTP
            // in any letter case.
            txtReportToValue->setText(v.contains(QLatin1String("HTTP"), Qt::CaseInsensitive) ? v : QString());
            txtReportToValue->show();
            cmdEdit->hide();
            break;
        case 2:
            // The file database lives in the database folder; a stored folder is offered
            // again, anything else (a web address, a connection string) is not.
            txtReportToValue->setText(gGlobal->ReportTo == 2 ? v : gDBFolder);
            txtReportToValue->show();
            cmdEdit->hide();
            break;
        case 3:
            cmdEdit->show();
            txtReportToValue->hide();
            break;
        default: break;
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subToggleReportOption"));
    }
}

void frmSettingsXP::cmdEdit_Click() {
    frmSQLLogon logon(this);
    logon.strConnection = gGlobal->ReportToValue;
    logon.exec();
    // An empty result keeps the stored connection string.
    if (!logon.strConnection.isEmpty()) gGlobal->ReportToValue = logon.strConnection;
}

void frmSettingsXP::cmdAdvanced_Click() {
    setHeightTwips(kExpandedHeight);
    // The advanced controls are visible only now, so their colours are taken from the picture at
    // their places.
    for (QWidget* w : std::initializer_list<QWidget*>{chkADDepertment, chkDisableItems, chkHidePersonalMore, fraReporting})
        subApplyBackColorToControl(m_background, w);
    cmdAdvanced->hide();
    cmdLess->show();
}

void frmSettingsXP::cmdLess_Click() {
    cmdAdvanced->show();
    cmdLess->hide();
    setHeightTwips(kCollapsedHeight);
}

// The control's centre goes to twips and back to pixels with half-to-even rounding, and the
// picture's pixel there becomes the control's window colour. Example: at 15 twips per pixel, a
// control at x 10 that is 21 pixels wide gives 10 + 10.5 = 20.5, rounded to 20.
void frmSettingsXP::subApplyBackColorToControl(const QImage& hDC, QWidget* control) {
    try {
        subLogStep(QStringLiteral("Setting the background color of the control"));
        const int tx = win::twipsPerPixelX(), ty = win::twipsPerPixelY();
        const QPoint topLeft = control->mapTo(this, QPoint(0, 0));
        const double left = topLeft.x() * tx, topT = topLeft.y() * ty;
        const double width = control->width() * tx, height = control->height() * ty;
        const int x = roundHalfEven(left / tx + (width / 2) / tx);
        const int y = roundHalfEven(topT / ty + (height / 2) / ty);
        if (!hDC.valid(x, y)) return;  // no pixel there: the control keeps its colour
        QPalette pal = control->palette();
        pal.setColor(QPalette::Window, QColor(hDC.pixel(x, y)));
        control->setPalette(pal);
        control->setAutoFillBackground(true);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subApplyBackColorToControl"));
    }
}

void frmSettingsXP::subSaveValues() {
    try {
        subLogStep(QStringLiteral("Saving values to the Common settings object"));
        const int cc = cmbCostCarrier->currentIndex();
        // No selection stores 0, meaning no cost carrier.
        gGlobal->CostCarrier = cc >= 0 && cc < m_costEntries.size() ? m_costEntries.at(cc) : 0;
        // Nothing chosen keeps a stored target that has no entry, with its value.
        if (cmbReportTo->currentIndex() >= 0) {
            gGlobal->ReportTo = cmbReportTo->currentIndex() + 1;
            // Target 3 keeps the connection string set by the logon dialog; the other targets take
            // the text box.
            if (gGlobal->ReportTo != 3) gGlobal->ReportToValue = txtReportToValue->text();
        }
        auto value = [](QCheckBox* box) {
            // Written as 0, 1 or 2, the same codes subSetValues reads.
            return QString::number(box->checkState() == Qt::PartiallyChecked ? 2 : box->checkState() == Qt::Checked ? 1 : 0);
        };
        gGlobal->OtherSettings.SetValue(QStringLiteral("HidePersonalMore"), value(chkHidePersonalMore));
        gGlobal->OtherSettings.SetValue(QStringLiteral("ADDepartment"), value(chkADDepertment));
        gGlobal->OtherSettings.SetValue(QStringLiteral("EnableItems"), value(chkDisableItems));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSaveValues"));
    }
}

namespace {
// Whether filling the sheet with a list and storing it back gives the same values: every
// text stays as it is when written to a cell (no blank at either end) and every rate is a
// currency amount already.
bool fillKeepsValues(const cMetaDictionary& l) {
    // A text counts as kept when it is empty or has no blank at either end, since both the fill
    // and the read trim.
    auto kept = [](const QString& s) { return s.isEmpty() || (s.front() != u' ' && s.back() != u' '); };
    for (const cMetaData& v : l.MetaDic.Items()) {
        if (!kept(v.MetaName) || !kept(v.Category) || !kept(v.SuperCategory)) return false;
        // A rate that currency rounding changes would come back different after a refill.
        if (vb::CCur(v.HourlyRate) != v.HourlyRate) return false;
    }
    return true;
}
}  // namespace

void frmSettingsXP::cmdOK_Click() {
    // The watch stops so that it cannot read the sheets mid-save. The Restart guard starts it
    // again on every return except a successful save.
    timCheckCategories->stop();
    struct Restart {
        QTimer* t;
        bool on = true;
        ~Restart() {
            if (on) t->start();
        }
    } restart{timCheckCategories};
    // Captions typed since the watch's last look are saved as shown, not lost.
    subTakeCaptions();
    subSaveValues();
    // No tab means no captioned list, which can never be filled out.
    if (tbsLists->currentIndex() < 0) {
        win::MsgBox(LNGALLVALUESNOTFILLEDOUT, win::vbCritical, title());
        return;
    }
    // The list on screen goes into its object, and the sheet shows the object again, as at
    // a change of tab. Showing it again only matters while the window stays, so it waits for
    // a refusal - unless the list shown is another one, or showing it would change the values
    // (a space left before a removed separator), which is then done at once as always.
    const int tab = tbsLists->currentIndex();
    bool showAgain = false;
    // Rows the list cannot take as typed are said, and nothing is saved.
    if (m_shownList > 0 && !fncSaveShownList()) return;
    if (m_shownList > 0 && listOfTab(tab) == m_shownList) {
        subSaveMetaList(m_shownList);
        const cMetaDictionary* shown = list(m_shownList);
        // The refill waits until a refusal only when refilling would give back the same values.
        showAgain = shown && fillKeepsValues(*shown);
    }
    // Otherwise the sheet is refilled now; subSwitchTabs saves the shown list again before filling
    // the tab's list.
    if (!showAgain) subSwitchTabs(tab);
    auto refuse = [&](const QString& text) {
        if (showAgain) subSwitchTabs(tab);
        win::MsgBox(text, win::vbCritical, title());
    };
    // Filled out means a cost carrier is chosen and every captioned list holds at least one value.
    bool filled = gGlobal->CostCarrier != 0;
    for (int n = 1; n <= 3 && filled; ++n) {
        const cMetaDictionary* l = list(n);
        if (l && !l->Caption.isEmpty() && l->MetaDic.Count() == 0) filled = false;
    }
    if (!filled) {
        refuse(LNGALLVALUESNOTFILLEDOUT);
        return;
    }
    // The save goes to the database the settings were read from, and writes only while they
    // are still as they were read (another editor may have saved meanwhile). A database that
    // is gone is said so; none is made in its place.
    QString why;
    // Connects with the target as read rather than the one now chosen, so a changed report target
    // does not redirect this save.
    if (!connectToReadDatabase(&why)) {
        // m_saveFailed makes a later Cancel record a failed run.
        m_saveFailed = true;
        refuse(LNGFAILEDSAVESETTINGS + QStringLiteral("\r\nThe reports database this window was read from cannot be reached:\r\n") +
               why +
               QStringLiteral("\r\nNothing was saved and no database was made; what you typed stays in this window. "
                              "Put the database back and press OK again, or Cancel."));
        return;
    }
    // ExpectedStored tells SaveGlobalSettings what the database held when it was read. Forget
    // clears it on every way out, allowing for gGlobal being gone after an ending failure.
    if (m_stored) gGlobal->ExpectedStored = *m_stored;
    struct Forget {
        ~Forget() {
            if (gGlobal) gGlobal->ExpectedStored = cStoredSettings();
        }
    } forget;
    // Held while they are saved: a failure that ends the program releases gGlobal on its way.
    const std::shared_ptr<cGlobalSettings> saving = gGlobal;
    // An empty result means the save succeeded: the program ends and the watch stays stopped.
    const QString result = saving->SaveGlobalSettings();
    if (result.isEmpty()) {
        restart.on = false;
        subEndProgram();
        return;
    }
    // Told what someone else saved, the administrator may press OK again to save over it.
    if (m_stored && !gGlobal->StoredAtRefusal.isEmpty()) *m_stored = gGlobal->StoredAtRefusal;
    gGlobal->StoredAtRefusal = cStoredSettings();
    m_saveFailed = true;
    refuse(result);
}

void frmSettingsXP::cmdCancel_Click() {
    // Set first so that a close event while ending does not run Cancel a second time.
    m_unloading = true;
    timStartup->stop();
    timCheckCategories->stop();
    hide();
    // Ended without saving after a failed save: a script that started the program must not
    // take this for done.
    if (m_saveFailed) subNoteFailure();
    subEndProgram();
}

void frmSettingsXP::closeEvent(QCloseEvent* event) {
    // Accepted in every case; a close from the title bar runs Cancel, so closing never saves.
    event->accept();
    if (m_unloading) return;
    cmdCancel_Click();
}

// ---- the meta list sheet

QString frmSettingsXP::fncClearInvalidValues(const QVariant& varInput) {
    // Commas and semicolons are taken out. Example: " a,b; " is trimmed to "a,b;" and becomes
    // "ab".
    QString s = vb::Trim(varInput.toString());
    s.remove(QLatin1Char(','));
    s.remove(QLatin1Char(';'));
    return s;
}

// Row 1 gets the captions and each value gets a row from 2, with the rate in D, the ID in E and
// enabled in G; then the widths are set. m_rowsWritten and m_shownList record what the sheet
// holds, for the next save and clear.
void frmSettingsXP::subFillMeta(int n) {
    if (!exsList) return;
    cMetaDictionary* l = list(n);
    if (!l) return;
    try {
        subLogStep(QStringLiteral("Filling the meta list") + l->Caption + QStringLiteral("  to the form"));
        // Enabled unless EnableItems is stored as 0; the undecided 2 counts as enabled.
        const bool blnEnable = gGlobal->OtherSettings.GetValue(QStringLiteral("EnableItems"), 2).toInt() != 0;
        exsList->setEditMode(true);
        subClearList();
        // Example: 2500 values need 2501 rows, so the text format covers A1:C2501.
        const int rows = std::max(kSheetRows, l->MetaDic.Count() + 1);
        exsList->SetValue(QStringLiteral("A1"), literal(l->Caption + QString(13, QLatin1Char(' '))));
        exsList->SetTextFormat(QStringLiteral("A1:C") + QString::number(rows));
        bool blnCategoryField = false, blnSuperCategoryField = false;
        if (!vb::Trim(l->CategoryCaption).isEmpty()) {
            exsList->SetValue(QStringLiteral("B1"), literal(vb::Trim(l->CategoryCaption)));
            blnCategoryField = true;
        }
        if (!vb::Trim(l->SuperCategoryCaption).isEmpty()) {
            exsList->SetValue(QStringLiteral("C1"), literal(l->SuperCategoryCaption));
            blnSuperCategoryField = true;
        }
        exsList->SetValue(QStringLiteral("D1"), LNGRATE);
        exsList->SetValue(QStringLiteral("G1"), LNGENABLE);
        owc::SheetModel* sheet = exsList->CurrSheet;
        // The count cell is worked out once when the rows are written, not at every cell.
        struct Calculation {
            owc::SheetModel* s;
            bool was;
            ~Calculation() { s->setEnableAutoCalculate(was); }
        } calculation{sheet, sheet->EnableAutoCalculate()};
        // The guard restores the previous setting on every exit, also when a cell write throws.
        sheet->setEnableAutoCalculate(false);
        int r = 2;
        for (const cMetaData& v : l->MetaDic.Items()) {
            sheet->Cells(r, 1).setValue(literal(vb::Trim(v.MetaName)));
            if (!vb::Trim(v.Category).isEmpty()) sheet->Cells(r, 2).setValue(literal(vb::Trim(v.Category)));
            if (!vb::Trim(v.SuperCategory).isEmpty()) sheet->Cells(r, 3).setValue(literal(vb::Trim(v.SuperCategory)));
            sheet->Cells(r, 4).setValue(v.HourlyRate);
            // The ID goes into column E, which is hidden with D to F; subSaveMetaList does not
            // read E back.
            sheet->Cells(r, 5).setValue(v.ID);
            exsList->SetChecked(cellAddress("G", r), v.Enabled);
            ++r;
        }
        m_rowsWritten = r - 2;
        m_shownList = n;
        // The rate column shows only when this list is the cost carrier, code n+1.
        const bool blnCostCarrier = gGlobal->CostCarrier == n + 1;
        subFixColWidhts(blnCostCarrier, blnCategoryField, blnSuperCategoryField, blnEnable);
        exsList->setEditMode(false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subFillMeta"));
    }
}

void frmSettingsXP::subFixColWidhts(bool blnCostCarrier, bool blnCategoryField, bool blnSuperCategoryField, bool blnEnable) {
    try {
        subLogStep(QStringLiteral("Fixing column withs on list"));
        exsList->setEditMode(true);
        // The order matters: all columns go to 100, D to F are hidden, A to D are autofit, and
        // then the columns that must stay hidden are set to 0 again.
        exsList->SetVisibleRange(QStringLiteral("A1:G") + QString::number(std::max(kSheetRows, m_rowsWritten + 1)));
        exsList->SetColumnWidth(QStringLiteral("A:G"), 100);
        exsList->SetColumnWidth(QStringLiteral("D:F"), 0);
        exsList->AutoFitCols(QStringLiteral("A:D"));
        if (blnEnable) {
            exsList->AutoFitCols(QStringLiteral("G:G"));
            exsList->SetCheckedColumn(QStringLiteral("G2:G2000"));
        } else {
            exsList->SetColumnWidth(QStringLiteral("G"), 0);
        }
        const bool showB = blnCategoryField;
        // Column C shows only with a category caption as well, so a super category without a
        // category stays hidden.
        const bool showC = blnCategoryField && blnSuperCategoryField;
        if (!showB) exsList->SetColumnWidth(QStringLiteral("B"), 0);
        if (!showC) exsList->SetColumnWidth(QStringLiteral("C"), 0);
        exsList->SetColumnWidth(QStringLiteral("D"), blnCostCarrier ? 100 : 0);
        // With categories, the shown list is stored back and the tree is rebuilt from it; without
        // them, the tree is left as it is.
        if (blnCategoryField && m_shownList > 0) {
            subSaveMetaList(m_shownList);
            if (const cMetaDictionary* l = list(m_shownList)) subFillTreeView(*l);
        }
        exsList->setEditMode(true);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subFixColWidhts"));
    }
}

void frmSettingsXP::subPasteLeftOut(const QStringList& texts) {
    const QString named = fncSomeNames(texts);
    subLogStep(QStringLiteral("A paste brought texts for hidden columns: ") + named);
    win::MsgBox(phrase("LNGPASTEHIDDENCOLUMNS") + QStringLiteral("\r\n") + named,
                win::vbExclamation, title());
}

void frmSettingsXP::subPasteOverlong(const QList<owc::OverlongPaste>& cells) {
    const QLocale locale;
    const QStringList lines = owc::overlongPasteLines(cells, [&locale](const owc::OverlongPaste& cell) {
        // Column 1 is the name, 2 the category, and any other column the super category.
        const char* what = cell.column == 1 ? "LNGPASTEDNAMELENGTH" : cell.column == 2 ? "LNGPASTEDCATEGORYLENGTH" : "LNGPASTEDSUPERCATEGORYLENGTH";
        return phrase(what).arg(cell.row).arg(locale.toString(cell.length));
    });
    subLogStep(QStringLiteral("A paste brought texts longer than a value holds: ") + lines.join(QStringLiteral("; ")));
    // The limit named is the first cell's; with no cells it is the database limit.
    win::MsgBox(phrase("LNGPASTEVALUETOOLONG").arg(cells.isEmpty() ? kValueTextLimit : cells.front().limit) + QStringLiteral("\r\n") +
                    lines.join(QStringLiteral("\r\n")),
                win::vbExclamation, title());
}

void frmSettingsXP::subClearList() {
    // Clears every row the fill may have written, also beyond 2000; columns E and F are left as
    // they are.
    const int last = std::max(kSheetRows, m_rowsWritten + 1);
    exsList->CurrSheet->Range(QStringLiteral("A2:D") + QString::number(last)).ClearContents();
    exsList->CurrSheet->Range(QStringLiteral("G2:G") + QString::number(last)).ClearContents();
}

QStringList frmSettingsXP::subSaveMetaList(int n) {
    QStringList refused;
    if (!exsList) return refused;
    cMetaDictionary* l = list(n);
    if (!l) return refused;
    try {
        subLogStep(QStringLiteral("Saving ") + l->Caption + QStringLiteral(" from list to object"));
        // The list is rebuilt from scratch, so rows removed in the sheet are gone from the object.
        l->MetaDic = Dictionary<cMetaData>();
        owc::SheetModel* sheet = exsList->CurrSheet;
        // Every row written by the fill is read back (also beyond the sheet's 1999 rows);
        // a blank row is passed over, not taken as the end of the list.
        const int last = std::max(kSheetRows, m_rowsWritten + 1);
        l->MetaDic.reserve(last - 1);
        for (int r = 2; r <= last; ++r) {
            const QVariant a = sheet->Cells(r, 1).Value();
            if (vb::Trim(a.toString()).isEmpty()) continue;
            const QString name = fncClearInvalidValues(a);
            if (name.isEmpty()) continue;  // only separators: no value
            const QVariant d = sheet->Cells(r, 4).Value();
            double rate = 0;
            // A number cell is taken as it is and a text is parsed. A text that is no number is
            // refused, but the row is still added with rate 0.
            if (d.typeId() == QMetaType::Double || d.typeId() == QMetaType::Int || d.typeId() == QMetaType::LongLong) {
                rate = d.toDouble();
            } else if (const auto parsed = vb::ParseNumber(vb::Trim(d.toString()))) {
                rate = *parsed;
            } else if (!vb::Trim(d.toString()).isEmpty()) {
                // The sample amount 1234.5 is formatted by vb::CStr, so the message shows the
                // number format that is expected.
                refused << phrase("LNGROWRATENONUMBER").arg(r).arg(d.toString(), name, vb::CStr(1234.5));
            }
            // A row whose name equals a stored one by the dictionary's key rule is refused and
            // left out, and the first row is kept.
            const std::optional<QString> first = l->MetaDic.EqualKey(name);
            if (first) {
                refused << phrase("LNGROWSAMEVALUE").arg(r).arg(name, *first);
                continue;
            }
            l->AddMeta(name, fncClearInvalidValues(sheet->Cells(r, 2).Value()), vb::CCur(rate), 0,
                       fncClearInvalidValues(sheet->Cells(r, 3).Value()), exsList->GetChecked(cellAddress("G", r)));
        }
        exsList->setEditMode(false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSaveMetaList"));
    }
    return refused;
}

bool frmSettingsXP::fncSaveShownList() {
    // Saves the list on screen into its object and shows all refused rows in one message; false
    // stops the caller from going on.
    const QStringList refused = subSaveMetaList(m_shownList);
    if (refused.isEmpty()) return true;
    subLogStep(QStringLiteral("Rows of the list not taken: ") + refused.join(QStringLiteral("; ")));
    win::MsgBox(phrase("LNGROWSNOTTAKEN") + QStringLiteral("\r\n") + refused.join(QStringLiteral("\r\n")),
                win::vbExclamation, title());
    return false;
}

void frmSettingsXP::subSwitchTabs(int intTabValue) {
    try {
        // A refused row keeps the sheet and moves the tab bar back to the shown list. Signals are
        // blocked so that this does not enter tbsLists_Change again.
        if (m_shownList > 0 && !fncSaveShownList()) {
            // The list on screen stays, with its tab.
            if (const int shownTab = static_cast<int>(m_tabLists.indexOf(m_shownList)); shownTab >= 0 && shownTab != tbsLists->currentIndex()) {
                const QSignalBlocker still(tbsLists);
                tbsLists->setCurrentIndex(shownTab);
            }
            return;
        }
        const int n = listOfTab(intTabValue);
        // A tab without a list leaves the sheet as it was.
        if (n > 0) subFillMeta(n);
        intPreviousTab = intTabValue;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSwitchTabs"));
    }
}

void frmSettingsXP::tbsLists_Change() {
    // The Restore guard takes the wait cursor back on every exit.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    subSwitchTabs(tbsLists->currentIndex());
}

void frmSettingsXP::subTakeCaptions() {
    bool changed = false;
    // Caption sheet rows 2 to 4 belong to lists 1 to 3.
    for (int r = 2; r <= 4; ++r) {
        cMetaDictionary* l = list(r - 1);
        if (!l) continue;
        auto take = [&](const char* column, QString& caption) {
            // A ":" would split the lists in every user's settings text: it is left out.
            QString text = exsCategories->GetValue(cellAddress(column, r), 8).toString();
            text.remove(QLatin1Char(':'));
            if (text != caption) {
                caption = text;
                changed = true;
            }
        };
        take("A", l->Caption);
        take("B", l->CategoryCaption);
        take("C", l->SuperCategoryCaption);
    }
    // Only a change rebuilds the tabs and the cost carrier entries, since subSetCaptions clears
    // and refills both.
    if (changed) subSetCaptions();
}

void frmSettingsXP::timCheckCategories_Timer() {
    subTakeCaptions();
    // F1 is the count cell the sheet calculates; a change since the last look rebuilds the tree.
    const int count = exsList->GetValue(QStringLiteral("F1"), 2).toInt();
    if (count != intLastValueCount) {
        // The first reading only sets the baseline; a list without a category caption hides the
        // tree instead.
        if (intLastValueCount != 0) {
            if (cMetaDictionary* l = list(listOfTab(tbsLists->currentIndex()))) {
                if (!l->CategoryCaption.isEmpty()) {
                    subSaveMetaList(listOfTab(tbsLists->currentIndex()));
                    subFillTreeView(*l);
                } else {
                    treMetaView->hide();
                }
            }
        }
        intLastValueCount = count;
    }
}

// ---- the value tree

void frmSettingsXP::subFillTreeView(const cMetaDictionary& l) {
    treMetaView->clear();
    treMetaView->show();
    // An empty list leaves the tree shown and empty.
    if (l.MetaDic.Count() == 0) return;
    // With a super category caption the tree runs super category, category, value; otherwise it
    // runs category, value.
    const bool threeLevels = !l.SuperCategoryCaption.isEmpty();
    // Nodes by their text, letter case ignored; the None nodes apart, so that a category or
    // super category named like them keeps its own node and every value finds a parent.
    QHash<QString, QTreeWidgetItem*> supers;
    QHash<QString, QTreeWidgetItem*> categories;
    QTreeWidgetItem* noneSuper = nullptr;
    QTreeWidgetItem* noneCategory = nullptr;
    auto addRoot = [this](const QString& text) {
        auto* item = new QTreeWidgetItem(QStringList{text});
        treMetaView->addTopLevelItem(item);
        return item;
    };
    auto addChild = [](QTreeWidgetItem* parent, const QString& text) {
        auto* item = new QTreeWidgetItem(QStringList{text});
        parent->addChild(item);
        return item;
    };
    auto superOf = [&](const cMetaData& v) -> QTreeWidgetItem* {
        if (!v.SuperCategory.isEmpty()) return supers.value(v.SuperCategory.toUpper());
        if (!noneSuper) noneSuper = addRoot(LNGNONE);
        return noneSuper;
    };
    auto categoryKey = [&](const cMetaData& v) {
        // In three levels the key includes the super category, so one category name under two
        // super categories gives two nodes. Example: super category a with category x gives
        // "sub_A_X".
        return threeLevels ? QString(QStringLiteral("sub_") + v.SuperCategory.toUpper() + QLatin1Char('_') + v.Category.toUpper())
                           : QString(QStringLiteral("sub") + v.Category.toUpper());
    };
    auto noneCategoryNode = [&]() {
        if (!noneCategory) {
            if (threeLevels) {
                if (!noneSuper) noneSuper = addRoot(LNGNONE);
                noneCategory = addChild(noneSuper, LNGNONE);
            } else {
                noneCategory = addRoot(LNGNONE);
            }
        }
        return noneCategory;
    };
    const auto& values = l.MetaDic.Items();
    // The super category roots are made first, in the order they first appear.
    if (threeLevels) {
        for (const cMetaData& v : values) {
            if (!v.SuperCategory.isEmpty()) {
                if (!supers.contains(v.SuperCategory.toUpper())) supers.insert(v.SuperCategory.toUpper(), addRoot(v.SuperCategory));
            } else if (!noneSuper) {
                noneSuper = addRoot(LNGNONE);
            }
        }
    }
    for (const cMetaData& v : values) {
        if (v.Category.isEmpty()) {
            noneCategoryNode();
            continue;
        }
        const QString key = categoryKey(v);
        if (categories.contains(key)) continue;
        categories.insert(key, threeLevels ? addChild(superOf(v), v.Category) : addRoot(v.Category));
    }
    for (const cMetaData& v : values) {
        QTreeWidgetItem* parent = v.Category.isEmpty() ? noneCategoryNode() : categories.value(categoryKey(v));
        if (parent) addChild(parent, v.MetaName);
    }
    treMetaView->expandAll();
}

// ---- two editors on one database

namespace {
// Runs a step on the database the window was read from (its target as read); the target the
// window holds stays as it is.
template <typename Step>
auto onReadDatabase(qint32 readTo, const QString& readValue, Step&& step) {
    // Keep captures the window's target when it is built and puts it back when the step returns or
    // throws.
    struct Keep {
        qint32 to = gGlobal->ReportTo;
        QString value = gGlobal->ReportToValue;
        ~Keep() {
            if (!gGlobal) return;  // the program is ending
            gGlobal->ReportTo = to;
            gGlobal->ReportToValue = value;
        }
    } keep;
    gGlobal->ReportTo = readTo;
    gGlobal->ReportToValue = readValue;
    return step();
}
}  // namespace

// Reads the stored settings, and whether the database may be written, from the target just loaded.
// The connection is then closed so that it is not held while the window is open.
void frmSettingsXP::rememberStoredLists() {
    if (!gGlobal) return;
    m_readTo = gGlobal->ReportTo;
    m_readValue = gGlobal->ReportToValue;
    m_readOnly.clear();
    m_stored = std::make_unique<cStoredSettings>(onReadDatabase(m_readTo, m_readValue, [this] {
        cStoredSettings stored = cStoredSettings::fncRead();
        QString why;
        // The read-only reason is kept for the warning at startup.
        if (gConnection && !fncDatabaseWritable(&why)) m_readOnly = why;
        return stored;
    }));
    subCloseConnection();
}

bool frmSettingsXP::connectToReadDatabase(QString* why) {
    // Without remembered settings there is nothing to hold the save to, and it goes on with the
    // current target.
    if (!m_stored) return true;
    const bool reached = onReadDatabase(m_readTo, m_readValue, [why] { return fncTryConnection(why); });
    // A failed attempt leaves no connection open.
    if (!reached) subCloseConnection();
    return reached;
}

}  // namespace hl
