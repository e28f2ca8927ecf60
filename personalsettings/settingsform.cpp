/*
 * Builds the personal settings window in code, placing every control by twips converted to pixels,
 * then fills its captions (subSetCaptions) and values (subSetValues) from gPersonal and gGlobal,
 * and writes the boxes back into gPersonal on OK before saving. All tabs share the one list widget
 * lstMeta: intShownTab names the tab whose ticks are on show, storeShownList writes those ticks
 * into gPersonal->MetaDataLists before a tab switch or a new set-up, and m_tabLists maps each tab
 * to its 1-based common list. Cancel, and closing the window by its frame, end the program through
 * subEndProgram, while a saved OK unloads the window. The database browse at the end reads a
 * connection file or returns a folder, and fncDatabaseProblem checks that what was found can be
 * opened.
 */
#include "personalsettings/settingsform.h"
#include "common/runtime/languages.h"

#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/personalsettings.h"
#include "personalsettings/browse.h"
#include "personalsettings/startup.h"
#include "platform/ado/connection.h"
#include "platform/ado/connectionstring.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabBar>

namespace hl::ps {

namespace {
// The closed client height (4575 - 450 = 4125 twips) ends below the buttons (3600 + 405 = 4005)
// and above the first lower control at 4200, so only the upper half shows.
constexpr int kClosedHeight = 4575;
// The open client height (7710 - 450 = 7260 twips) takes in the time frame, which ends at 6120 +
// 925 = 7045.
constexpr int kOpenHeight = 7710;
constexpr int kClientWidth = 8985;
constexpr int kFrameTwips = 450;  // title bar and borders

QString title() { return program().title; }

// The background picture of the open window: a light band of blue behind the lists that
// pales towards the buttons, a quiet panel behind the buttons on the right, and a calm even
// ground under the lower half, so the controls there take one colour.
QImage drawBackground() {
    // The picture is made for the open window; when the window is closed its lower part is simply
    // not shown.
    const int width = win::twipsToPixelsX(kClientWidth);
    const int height = win::twipsToPixelsY(kOpenHeight - kFrameTwips);
    // 4080 twips lies between the buttons' bottom at 4005 and chkWriteSubject at 4200, so the
    // dividing line drawn there separates the two halves.
    const int lowerTop = win::twipsToPixelsY(4080);
    // The panel begins between the list's right edge (120 + 5775 = 5895) and the buttons' left
    // edge at 6000, and ends at 3540, below the list's bottom at 3495.
    const int panelLeft = win::twipsToPixelsX(5940);
    const int panelBottom = win::twipsToPixelsY(3540);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, lowerTop);
    sky.setColorAt(0.0, QColor(220, 230, 246));
    sky.setColorAt(1.0, QColor(240, 244, 251));
    p.fillRect(QRect(0, 0, width, lowerTop), sky);
    p.fillRect(QRect(panelLeft, 0, width - panelLeft, panelBottom), QColor(210, 222, 241));
    p.setPen(QColor(182, 198, 226));
    // This pen also draws the dividing line of the lower half further down.
    p.drawLine(panelLeft - 1, 0, panelLeft - 1, panelBottom);
    p.fillRect(QRect(0, lowerTop, width, height - lowerTop), QColor(246, 247, 250));
    p.drawLine(0, lowerTop, width, lowerTop);
    return image;
}

// The 200 x 50 picture in the top right corner: a clock face beside the suite's name.
QPixmap drawPicture() {
    QPixmap pixmap(200, 50);
    // The transparent fill lets the window's background show around the clock and the text.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(52, 84, 140), 2));
    p.setBrush(QColor(250, 252, 255));
    p.drawEllipse(QPointF(25, 25), 19, 19);
    p.drawLine(QPointF(25, 25), QPointF(25, 12));
    p.drawLine(QPointF(25, 25), QPointF(34, 29));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 66, 118));
    p.drawText(QRect(52, 4, 148, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Horalind"));
    f.setPixelSize(11);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(86, 104, 140));
    p.drawText(QRect(52, 27, 148, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Personal Settings"));
    return pixmap;
}

// fncCheckInput refuses every box this rejects, which cmdOK_Click relies on when it dereferences
// the parsed rate.
bool isNumber(const QString& text) { return vb::ParseNumber(text).has_value(); }

// Hours as the boxes show them: in the user's number format, whatever form they were stored in.
QString hoursForBox(const QVariant& v) {
    // When fncHoursNumber gives no number, the stored text is shown unchanged rather than as an
    // empty box.
    const auto d = fncHoursNumber(v);
    return d ? vb::CStr(*d) : v.toString();
}
}  // namespace

frmHLPersSettings::frmHLPersSettings(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmHLPersSettings"));
    // close() therefore never deletes the window: unload calls deleteLater itself, and Cancel only
    // hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    // The picture is drawn once here and painted again by every paintEvent.
    m_background = drawBackground();

    // The button helper always parents to the window, while the others take an owner so the frames
    // can hold their check boxes and edits.
    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto check = [](QWidget* owner, const char* name) {
        auto* c = new QCheckBox(owner);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    auto edit = [](QWidget* owner, const char* name) {
        auto* e = new QLineEdit(owner);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto label = [](QWidget* owner, const char* name) {
        auto* l = new QLabel(owner);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    // Upper half
    tbsLists = new QTabBar(this);
    tbsLists->setObjectName(QStringLiteral("tbsLists"));
    tbsLists->setExpanding(false);
    tbsLists->setDrawBase(false);
    place(tbsLists, 120, 0, 5775, 300);
    Image1 = label(this, "Image1");
    Image1->setPixmap(drawPicture());
    // Unlike the other controls this one is placed in pixels: 200 wide, 8 pixels in from the
    // window's right edge.
    Image1->setGeometry(win::twipsToPixelsX(kClientWidth) - 200 - 8, 2, 200, 50);
    lstMeta = new QListWidget(this);
    lstMeta->setObjectName(QStringLiteral("lstMeta"));
    place(lstMeta, 120, 285, 5775, 3210);
    cmdAll = button("cmdAll");
    place(cmdAll, 6000, 800, 2895, 375);
    cmdNone = button("cmdNone");
    place(cmdNone, 6000, 1200, 2895, 375);
    lblOffLine = label(this, "lblOffLine");
    lblOffLine->setWordWrap(true);
    lblOffLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(lblOffLine, 6000, 1620, 2895, 1935);
    // Shown only by subSetCaptions, when there are no common settings.
    lblOffLine->hide();
    cmdAdvanced = button("cmdAdvanced");
    place(cmdAdvanced, 3840, 3600, 1575, 405);
    cmdLess = button("cmdLess");
    // cmdLess lies exactly on cmdAdvanced; cmdAdvanced_Click and cmdLess_Click keep just one of
    // the two on show.
    place(cmdLess, 3840, 3600, 1575, 405);
    cmdLess->hide();
    cmdOK = button("cmdOK");
    place(cmdOK, 5640, 3600, 1575, 405);
    cmdCancel = button("cmdCancel");
    place(cmdCancel, 7320, 3600, 1575, 405);

    // Lower half
    chkWriteSubject = check(this, "chkWriteSubject");
    place(chkWriteSubject, 120, 4200, 3975, 300);
    fraFilters = new QGroupBox(this);
    fraFilters->setObjectName(QStringLiteral("fraFilters"));
    place(fraFilters, 120, 4920, 3975, 1095);
    chkPrivate = check(fraFilters, "chkPrivate");
    place(chkPrivate, 120, 260, 1800, 300);
    chkRecurring = check(fraFilters, "chkRecurring");
    place(chkRecurring, 1980, 260, 1900, 300);
    chkEvents = check(fraFilters, "chkEvents");
    place(chkEvents, 120, 620, 3700, 300);
    lblReportToChoice = label(this, "lblReportToChoice");
    place(lblReportToChoice, 4440, 4200, 4095, 240);
    cmbReportTo = new QComboBox(this);
    cmbReportTo->setObjectName(QStringLiteral("cmbReportTo"));
    place(cmbReportTo, 4440, 4440, 4095, 315);
    txtReportToValue = edit(this, "txtReportToValue");
    // The text box and cmdEdit overlap; cmbReportTo_Click and subSetCaptions show one or the
    // other, depending on whether the target is a server.
    place(txtReportToValue, 4440, 4920, 4095, 315);
    cmdEdit = button("cmdEdit");
    place(cmdEdit, 4440, 4800, 2000, 375);
    lblPersonalRate = label(this, "lblPersonalRate");
    place(lblPersonalRate, 4440, 5280, 2000, 240);
    txtPersonalRate = edit(this, "txtPersonalRate");
    place(txtPersonalRate, 4440, 5520, 1500, 315);
    chkLocalCube = check(this, "chkLocalCube");
    place(chkLocalCube, 6120, 5880, 2700, 300);
    // Shown only when the stored report choice is 3.
    chkLocalCube->hide();
    fraTimeManipulation = new QGroupBox(this);
    fraTimeManipulation->setObjectName(QStringLiteral("fraTimeManipulation"));
    place(fraTimeManipulation, 120, 6120, 8295, 925);
    chkConvertFullDayToHours = check(fraTimeManipulation, "chkConvertFullDayToHours");
    place(chkConvertFullDayToHours, 120, 240, 6600, 300);
    txtFullDayHours = edit(fraTimeManipulation, "txtFullDayHours");
    place(txtFullDayHours, 6840, 225, 1200, 300);
    chkRemoveLunch = check(fraTimeManipulation, "chkRemoveLunch");
    place(chkRemoveLunch, 120, 570, 6600, 300);
    txtLunchHours = edit(fraTimeManipulation, "txtLunchHours");
    place(txtLunchHours, 6840, 555, 1200, 300);

    setFixedWidth(win::twipsToPixelsX(kClientWidth));
    // The window starts closed; cmdAdvanced opens it to kOpenHeight.
    setHeightTwips(kClosedHeight);

    // toggled and currentIndexChanged also fire when code changes the state, so subSetValues runs
    // these handlers as it ticks boxes and selects a target.
    connect(chkConvertFullDayToHours, &QCheckBox::toggled, this, [this] { chkConvertFullDayToHours_Click(); });
    connect(chkRemoveLunch, &QCheckBox::toggled, this, [this] { chkRemoveLunch_Click(); });
    connect(cmbReportTo, &QComboBox::currentIndexChanged, this, [this] { cmbReportTo_Click(); });
    connect(tbsLists, &QTabBar::currentChanged, this, [this] { tbsLists_Change(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdAll, &QPushButton::clicked, this, [this] { cmdAll_Click(); });
    connect(cmdNone, &QPushButton::clicked, this, [this] { cmdNone_Click(); });
    connect(cmdAdvanced, &QPushButton::clicked, this, [this] { cmdAdvanced_Click(); });
    connect(cmdLess, &QPushButton::clicked, this, [this] { cmdLess_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // Called last, so that every control it touches already exists.
    Form_Load();
}

frmHLPersSettings::~frmHLPersSettings() {
    // Clears the global pointer so no later code reaches a destroyed window through it.
    if (gPersForm == this) gPersForm = nullptr;
}

void frmHLPersSettings::place(QWidget* w, int left, int top, int width, int height) {
    // Each of the four values is in twips; x values convert horizontally, y values vertically.
    w->setGeometry(win::twipsToPixelsX(left), win::twipsToPixelsY(top), win::twipsToPixelsX(width), win::twipsToPixelsY(height));
}

// The heights count the title bar and the borders, as the system's window heights do.
void frmHLPersSettings::setHeightTwips(int twips) { setFixedHeight(win::twipsToPixelsY(twips - kFrameTwips)); }

void frmHLPersSettings::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The image has the open window's size; when the window is closed the widget clips its lower
    // part.
    p.drawImage(0, 0, m_background);
}

void frmHLPersSettings::Form_Load() {
    // -1 means no tab's ticks are on show, so the first storeShownList writes nothing.
    intShownTab = -1;
    subApplyBackColorToControl(this, tbsLists);
}

// Gives 0 for a tab outside m_tabLists; callers treat any number below 1 as no common list.
int frmHLPersSettings::commonListOfTab(int tab) const { return tab >= 0 && tab < m_tabLists.size() ? m_tabLists.at(tab) : 0; }

void frmHLPersSettings::subSetCaptions() {
    try {
        subLogStep(QStringLiteral("Setting captions"));
        fraFilters->setTitle(LNGFILTEROPTIONS);
        chkPrivate->setText(LNGPRIVATE);
        chkRecurring->setText(LNGRECURRING);
        chkEvents->setText(LNGEVENTS);
        setWindowTitle(title());
        cmdOK->setText(LNGOK);
        cmdCancel->setText(LNGCANCEL);

        // A new set-up: the ticks on show go into their list first, then the tabs go.
        storeShownList();
        {
            // Without the blocker, each removeTab could emit currentChanged and run
            // tbsLists_Change while the tabs are half removed.
            const QSignalBlocker quiet(tbsLists);
            while (tbsLists->count() > 0) tbsLists->removeTab(tbsLists->count() - 1);
        }
        intShownTab = -1;
        m_tabLists.clear();
        lstMeta->clear();

        cmdLess->setText(LNGLESS);
        cmdAdvanced->setText(LNGMORE);

        bool listsHidden = false;
        // With no common settings, the tabs come from the personal lists' own captions.
        if (blnNoCommonSettings) {
            lblOffLine->show();
            for (const cMetaDictionary& l : gPersonal->MetaDataLists)
                if (!l.Caption.isEmpty()) tbsLists->addTab(l.Caption);
            // The lists are hidden only when there is no personal list at all; lists that are all
            // uncaptioned still leave an empty tab bar showing.
            if (gPersonal->MetaDataLists.isEmpty()) {
                tbsLists->hide();
                lstMeta->hide();
                listsHidden = true;
            }
            lblPersonalRate->hide();
            txtPersonalRate->hide();
        } else {
            lblOffLine->hide();
            // Each tab stands for its own common list; the first added runs the tab switch.
            for (int n = 1; n <= gGlobal->MetaDataLists.Count(); ++n) {
                const QString caption = gGlobal->MetaDataLists.ItemAt(n - 1).Caption;
                if (caption.isEmpty()) continue;
                m_tabLists << n;
                tbsLists->addTab(caption);
            }
            // A personal rate is asked for only when the common setting CostCarrier is 1.
            if (gGlobal->CostCarrier == 1) {
                lblPersonalRate->setText(LNGRATE);
                lblPersonalRate->show();
                txtPersonalRate->show();
            } else {
                lblPersonalRate->hide();
                txtPersonalRate->hide();
            }
        }

        // Choice 3 is the server target, whose value is edited through cmdEdit rather than typed.
        if (gPersonal->ReportChoice == 3) {
            txtReportToValue->hide();
            cmdEdit->show();
        } else {
            txtReportToValue->setText(gPersonal->ReportValue);
        }

        cmdAll->setText(LNGALL);
        cmdNone->setText(LNGNONE);
        lblReportToChoice->setText(LNGREPORT);
        {
            // Filling the list selects nothing; subSetValues selects the stored target.
            const QSignalBlocker quiet(cmbReportTo);
            cmbReportTo->clear();
            cmbReportTo->addItems({LNGREPORTTOASP, LNGREPORTTOACCESS, LNGREPORTTOSQL});
            // With no entry selected, a stored choice outside 1 to 3 leaves the list empty, and
            // cmdOK_Click then keeps the stored choice.
            cmbReportTo->setCurrentIndex(-1);
        }

        cmdEdit->setText(LNGSETTINGS + QStringLiteral("..."));
        // A line break after every full stop; the blank after it would start the next line.
        lblOffLine->setText(QString(LNGOFFLINE).replace(QStringLiteral(". "), QStringLiteral(".")).replace(QLatin1Char('.'), QStringLiteral(".\n")));
        chkConvertFullDayToHours->setText(LNGCONVERTFULLDAYSTOHOURS);
        chkRemoveLunch->setText(LNGREMOVELUNCH);
        fraTimeManipulation->setTitle(LNGTIMEMANIPULATION);

        if (gPersonal->ReportChoice == 3) {
            chkLocalCube->setText(LNGCREATELOCALCUBE);
            chkLocalCube->show();
        } else {
            chkLocalCube->hide();
        }

        for (QWidget* w : std::initializer_list<QWidget*>{fraFilters, chkPrivate, chkRecurring, chkEvents, cmdOK, cmdCancel, cmdAll,
                                                          cmdNone, lblReportToChoice, cmdEdit, chkConvertFullDayToHours,
                                                          chkRemoveLunch, fraTimeManipulation, cmbReportTo})
            w->show();
        // Lists hidden above stay hidden; every other control is shown again in case an earlier
        // set-up hid it.
        if (!listsHidden) {
            lstMeta->show();
            tbsLists->show();
        }
        chkWriteSubject->setText(LNGWRITESUBJECT);
        // This runs after every caption is set, since the size hints it uses depend on the texts.
        fitCaptions();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetCaptions"));
    }
}

void frmHLPersSettings::fitCaptions() {
    // Each call starts from the designed geometry, so repeated calls do not add up their shifts
    // and widenings.
    place(chkPrivate, 120, 260, 1800, 300);
    place(chkRecurring, 1980, 260, 1900, 300);
    place(fraTimeManipulation, 120, 6120, 8295, 925);
    place(chkConvertFullDayToHours, 120, 240, 6600, 300);
    place(txtFullDayHours, 6840, 225, 1200, 300);
    place(chkRemoveLunch, 120, 570, 6600, 300);
    place(txtLunchHours, 6840, 555, 1200, 300);
    constexpr int kGap = 6;
    // The second filter box starts where the first one's caption ends when its own is longer
    // than its place.
    const int filtersRight = fraFilters->width() - kGap;
    // With filtersRight 259, a hint of 150 for chkRecurring and chkPrivate at x 8 needing 80: left
    // = max(94, 109) = 109, chkPrivate narrows to 95, and chkRecurring spans 109 to 259.
    if (const int need = chkRecurring->sizeHint().width(); need > chkRecurring->width()) {
        const int left = std::max(chkPrivate->x() + chkPrivate->sizeHint().width() + kGap, filtersRight - need);
        chkPrivate->resize(std::min(chkPrivate->width(), left - kGap - chkPrivate->x()), chkPrivate->height());
        chkRecurring->setGeometry(left, chkRecurring->y(), filtersRight - left, chkRecurring->height());
    }
    // Longer captions of the time boxes push the hours' boxes to the right; the frame widens
    // as far as the window has room.
    const int longer = std::max(chkConvertFullDayToHours->sizeHint().width(), chkRemoveLunch->sizeHint().width()) -
                       chkRemoveLunch->width();
    if (longer > 0) {
        // The room left inside the frame to the right of the hours' boxes.
        const int slack = fraTimeManipulation->width() - kGap - (txtLunchHours->x() + txtLunchHours->width());
        // Only the part the slack cannot take widens the frame, and never past the window's right
        // edge less the gap.
        const int grow = std::min(std::max(0, longer - slack), width() - kGap - fraTimeManipulation->geometry().right());
        fraTimeManipulation->resize(fraTimeManipulation->width() + grow, fraTimeManipulation->height());
        // With longer 40, slack 10 and room to spare, grow is 30 and shift 40; if the window
        // allows only 5, the shift is 15 and the captions stay partly cut.
        const int shift = std::min(longer, slack + grow);
        for (QCheckBox* box : {chkConvertFullDayToHours, chkRemoveLunch}) box->resize(box->width() + shift, box->height());
        for (QLineEdit* hours : {txtFullDayHours, txtLunchHours}) hours->move(hours->x() + shift, hours->y());
    }
}

void frmHLPersSettings::subSetValues() {
    try {
        subLogStep(QStringLiteral("Setting personal choice values"));
        chkEvents->setChecked(fncBoolInt(gPersonal->FilterEvents) != 0);
        chkPrivate->setChecked(fncBoolInt(gPersonal->FilterPrivate) != 0);
        chkRecurring->setChecked(fncBoolInt(gPersonal->FilterRecurring) != 0);

        const int choice = gPersonal->ReportChoice;
        // Selecting an entry runs cmbReportTo_Click, which shows either the value box or the
        // settings button.
        if (choice >= 1 && choice <= 3) cmbReportTo->setCurrentIndex(choice - 1);

        txtPersonalRate->setText(vb::CStr(gPersonal->PersonalRate));

        // Ticking here can run chkConvertFullDayToHours_Click and untick chkEvents, so the events
        // filter can show unticked even when it was stored as ticked.
        chkConvertFullDayToHours->setChecked(gPersonal->Convert24);
        txtFullDayHours->setText(hoursForBox(gPersonal->Convert24Hours));
        // Set here as well, because toggled does not fire when the state is already what is being
        // set.
        txtFullDayHours->setEnabled(chkConvertFullDayToHours->isChecked());

        chkRemoveLunch->setChecked(gPersonal->RemoveLunch);
        txtLunchHours->setText(hoursForBox(gPersonal->RemoveLunchHours));
        txtLunchHours->setEnabled(chkRemoveLunch->isChecked());

        // The setting's default of 2 hides the button; it is offered only when the common setting
        // is 0, and never without common settings.
        const bool more = gGlobal && gGlobal->OtherSettings.GetValue(QStringLiteral("HidePersonalMore"), 2).toInt() == 0;
        if (more) {
            // While the window is open, cmdLess is showing, and cmdAdvanced must not appear beside
            // it.
            if (cmdLess->isHidden()) cmdAdvanced->show();
        } else {
            cmdAdvanced->hide();
        }

        chkLocalCube->setChecked(gPersonal->CreateLocalCube);
        chkWriteSubject->setChecked(gPersonal->WriteSubject);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetValues"));
    }
}

void frmHLPersSettings::chkConvertFullDayToHours_Click() {
    txtFullDayHours->setEnabled(chkConvertFullDayToHours->isChecked());
    // A whole-day event turned into hours cannot be filtered out as an event at once.
    if (chkConvertFullDayToHours->isChecked() && chkEvents->isChecked()) chkEvents->setChecked(false);
}

void frmHLPersSettings::chkRemoveLunch_Click() { txtLunchHours->setEnabled(chkRemoveLunch->isChecked()); }

void frmHLPersSettings::cmbReportTo_Click() {
    // Index 2 is the third entry, the server target, which is stored as choice 3.
    const bool server = cmbReportTo->currentIndex() == 2;
    txtReportToValue->setVisible(!server);
    cmdEdit->setVisible(server);
}

void frmHLPersSettings::cmdEdit_Click() {
    try {
        frmSQLLogon logon(this);
        // The logon dialog starts from the common settings' connection, not the personal one.
        logon.strConnection = gGlobal ? gGlobal->ReportToValue : QString();
        logon.exec();
        // An empty connection after the dialog leaves the personal value as it was.
        if (!logon.strConnection.isEmpty()) gPersonal->ReportValue = logon.strConnection;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cmdEdit_Click"));
    }
}

void frmHLPersSettings::subToggleAll(QListWidget* list, bool blnSelected) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(blnSelected ? Qt::Checked : Qt::Unchecked);
}

void frmHLPersSettings::cmdAll_Click() { subToggleAll(lstMeta, true); }
void frmHLPersSettings::cmdNone_Click() { subToggleAll(lstMeta, false); }

void frmHLPersSettings::cmdAdvanced_Click() {
    // Opens the window to show the lower half.
    setHeightTwips(kOpenHeight);
    cmdAdvanced->hide();
    cmdLess->show();
    // The controls over the background picture take its colour.
    for (QWidget* w : std::initializer_list<QWidget*>{chkWriteSubject, fraFilters, fraTimeManipulation, chkLocalCube})
        subApplyBackColorToControl(this, w);
    // The boxes in a frame take the frame's colour; the frame draws it under them.
    auto takeColour = [](QWidget* from, std::initializer_list<QWidget*> controls) {
        for (QWidget* w : controls) {
            QPalette p = w->palette();
            // The background colour is copied from the frame into each box's palette.
            p.setColor(w->backgroundRole(), from->palette().color(from->backgroundRole()));
            w->setPalette(p);
        }
    };
    takeColour(fraFilters, {chkPrivate, chkRecurring, chkEvents});
    takeColour(fraTimeManipulation, {chkConvertFullDayToHours, chkRemoveLunch});
}

void frmHLPersSettings::cmdLess_Click() {
    // Hiding the lower half changes nothing in it; its values are still saved on OK.
    setHeightTwips(kClosedHeight);
    cmdLess->hide();
    cmdAdvanced->show();
}

void frmHLPersSettings::storeShownList() {
    // Nothing to store before a tab has been shown, or without personal settings.
    if (intShownTab == -1 || !gPersonal) return;
    while (gPersonal->MetaDataLists.size() < intShownTab + 1) gPersonal->MetaDataLists << cMetaDictionary();
    cMetaDictionary& shown = gPersonal->MetaDataLists[intShownTab];
    shown.MetaDic = fncSaveChoices();
    shown.Caption = tbsLists->tabText(intShownTab);
}

void frmHLPersSettings::tbsLists_Change() {
    try {
        // Removing the tabs can emit this with no tab left; there is nothing to show then.
        if (tbsLists->count() == 0) return;
        const int k = tbsLists->currentIndex();
        subLogStep(QStringLiteral("Switching to tab ") + QString::number(k));
        if (k < 0) return;
        // intShownTab still names the previous tab here, so its ticks go into that tab's list
        // before the list widget is refilled.
        storeShownList();
        // The user's list of tab k: the stored personal lists hold the captioned lists in
        // tab order.
        while (gPersonal->MetaDataLists.size() < k + 1) gPersonal->MetaDataLists << cMetaDictionary();
        const cMetaDictionary& personal = gPersonal->MetaDataLists.at(k);
        if (blnNoCommonSettings) {
            // The personal list serves both as the source and as the comparison, so every stored
            // name shows ticked, disabled ones included.
            subFillList(personal.MetaDic, personal.MetaDic, true);
        } else {
            // Tab k shows common list n, while the ticks come from personal list k, as the
            // tab-to-list mapping of subSetCaptions gives it.
            const int n = commonListOfTab(k);
            if (n >= 1 && n <= gGlobal->MetaDataLists.Count())
                subFillList(gGlobal->MetaDataLists.ItemAt(n - 1).MetaDic, personal.MetaDic, false);
            else
                lstMeta->clear();
        }
        // Set only after the refill, so the next storeShownList writes these ticks under this tab.
        intShownTab = k;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("tbsLists_Change"));
    }
}

void frmHLPersSettings::subFillList(const Dictionary<cMetaData>& objDicToFill, const Dictionary<cMetaData>& dicToCompareWith,
                                    bool blnStoredNames) {
    try {
        subLogStep(QStringLiteral("Fillling list of personal choices"));
        lstMeta->clear();
        for (int i = 0; i < objDicToFill.Count(); ++i) {
            const cMetaData& value = objDicToFill.ItemAt(i);
            // From common lists only enabled entries are offered; stored names are all shown.
            if (!blnStoredNames && !value.Enabled) continue;
            auto* item = new QListWidgetItem(objDicToFill.KeyAt(i), lstMeta);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
        for (int i = 0; i < lstMeta->count(); ++i) {
            QListWidgetItem* item = lstMeta->item(i);
            // An item is ticked when its text is a key of the comparison list.
            item->setCheckState(dicToCompareWith.Exists(item->text()) ? Qt::Checked : Qt::Unchecked);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subFillList"));
    }
}

Dictionary<cMetaData> frmHLPersSettings::fncSaveChoices() const {
    Dictionary<cMetaData> chosen;
    for (int i = 0; i < lstMeta->count(); ++i) {
        const QListWidgetItem* item = lstMeta->item(i);
        // Only ticked items are kept, and of items with the same text only the first.
        if (item->checkState() != Qt::Checked || chosen.Exists(item->text())) continue;
        cMetaData value;
        // Only the name is filled; the other fields of the stored entry keep their defaults.
        value.MetaName = item->text();
        chosen.Add(item->text(), value);
    }
    return chosen;
}

QString frmHLPersSettings::fncCheckInput() const {
    // Only the first two targets need typed text; the server target's value comes from cmdEdit.
    const int position = cmbReportTo->currentIndex();
    if ((position == 0 || position == 1) && txtReportToValue->text().trimmed().isEmpty())
        return phrase("LNGREPORTTARGETEMPTY").arg(LNGREPORT);
    auto notNumber = [](const QString& text, const QString& box) {
        return QStringLiteral("\"%1\" is not a number. Please correct the box \"%2\".").arg(text, box);
    };
    // The hours are checked only while their box is ticked; an unticked box with text that is no
    // number is let through, and cmdOK_Click then keeps the stored hours.
    if (!isNumber(txtPersonalRate->text())) return notNumber(txtPersonalRate->text(), LNGRATE);
    if (chkConvertFullDayToHours->isChecked() && !isNumber(txtFullDayHours->text()))
        return notNumber(txtFullDayHours->text(), LNGCONVERTFULLDAYSTOHOURS);
    if (chkRemoveLunch->isChecked() && !isNumber(txtLunchHours->text()))
        return notNumber(txtLunchHours->text(), LNGREMOVELUNCH);
    // An empty text means every check passed.
    return QString();
}

void frmHLPersSettings::cmdOK_Click() {
    try {
        subLogStep(QStringLiteral("Setting personal choice values to the form"));
        // Nothing is taken over while a box holds what cannot be stored.
        const QString refusal = fncCheckInput();
        if (!refusal.isEmpty()) {
            win::MsgBox(refusal, win::vbExclamation, title());
            return;
        }

        // The tab has not changed, so this stores the ticks on show into the current tab's list
        // and fills the list again from it.
        tbsLists_Change();
        if (!blnNoCommonSettings) {
            // One personal list per tab, captioned as its common list.
            const int lists = int(m_tabLists.size());
            while (gPersonal->MetaDataLists.size() > lists) gPersonal->MetaDataLists.removeLast();
            for (int k = 0; k < gPersonal->MetaDataLists.size(); ++k)
                gPersonal->MetaDataLists[k].Caption = gGlobal->MetaDataLists.ItemAt(commonListOfTab(k) - 1).Caption;
        }

        gPersonal->FilterEvents = chkEvents->isChecked();
        gPersonal->FilterPrivate = chkPrivate->isChecked();
        gPersonal->FilterRecurring = chkRecurring->isChecked();
        // The dereference holds because fncCheckInput has refused a rate that does not parse.
        gPersonal->PersonalRate = vb::CCur(*vb::ParseNumber(txtPersonalRate->text()));

        // Without a chosen target (a stored target this window has no entry for) the stored
        // choice and value stay.
        const int position = cmbReportTo->currentIndex();
        if (position >= 0) {
            gPersonal->ReportChoice = position + 1;
            // The server target's value was already written by cmdEdit_Click, so only the other
            // targets take the text box.
            if (gPersonal->ReportChoice != 3) gPersonal->ReportValue = txtReportToValue->text().trimmed();
        }

        gPersonal->Convert24 = chkConvertFullDayToHours->isChecked();
        if (const auto h = vb::ParseNumber(txtFullDayHours->text())) gPersonal->Convert24Hours = vb::StoredNumberText(*h);
        gPersonal->RemoveLunch = chkRemoveLunch->isChecked();
        if (const auto h = vb::ParseNumber(txtLunchHours->text())) gPersonal->RemoveLunchHours = vb::StoredNumberText(*h);
        // A hidden box has not been offered, so the stored value stays.
        if (!chkLocalCube->isHidden()) gPersonal->CreateLocalCube = chkLocalCube->isChecked();
        gPersonal->WriteSubject = chkWriteSubject->isChecked();

        // Settings that could not be saved (a full disk) keep the window open with what was typed.
        if (!gPersonal->SaveSettings()) return;
        // Reached only after a save that succeeded.
        unload();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cmdOK_Click"));
    }
}

void frmHLPersSettings::unload() {
    // Set before close() so that closeEvent does not take the Cancel path and end the program.
    m_unloading = true;
    close();
    if (gPersForm == this) gPersForm = nullptr;
    // Needed because close-on-delete is off for this window.
    deleteLater();
}

void frmHLPersSettings::cmdCancel_Click() {
    // Set so that a later close of this hidden window does not run Cancel a second time.
    m_unloading = true;
    hide();
    // Nothing typed is stored; the program simply ends.
    subEndProgram();
}

void frmHLPersSettings::closeEvent(QCloseEvent* event) {
    event->accept();
    // Only a close not started by OK or Cancel goes on; closing by the window's frame then acts as
    // Cancel.
    if (m_unloading) return;
    cmdCancel_Click();
}

// ---- the database browse

std::optional<QString> fncDatabaseProblem(int choice, const QString& value, bool blnNoneIsProblem) {
    // Gives the reason the target cannot be used, or nothing when it can; with blnNoneIsProblem
    // false, a folder holding no database counts as no problem.
    QString connection;
    QString what;
    if (choice == 3) {
        // A server target must be a connection string that begins with "Provider", in any case.
        if (!value.startsWith(QLatin1String("Provider"), Qt::CaseInsensitive))
            return phrase("LNGNOCONNECTIONSTRING");
        connection = value;
        what = phrase("LNGSERVERINCONNECTIONFILE");
    } else {
        // Other choices name a folder, searched for a database file or a connection file.
        const DatabaseInFolder found = fncDatabaseInFolder(fncRemoveTrailingSlash(value));
        if (found.kind != DatabaseInFolder::File && found.kind != DatabaseInFolder::ConnectionFile) {
            if (found.kind == DatabaseInFolder::None && !blnNoneIsProblem) return std::nullopt;
            return found.fncWhyNone();
        }
        connection = found.connection;
        what = found.kind == DatabaseInFolder::File ? found.path : phrase("LNGSERVERNAMEDIN").arg(found.path);
    }
    if (const auto why = fncCannotOpen(connection))
        return phrase("LNGCANNOTREADDATABASEFROM").arg(what) + QStringLiteral("\r\n") + *why;
    return std::nullopt;
}

bool frmHLPersSettings::fncCheckBrowsedDatabase(int choice, const QString& value) {
    // Here a folder without a database is a problem too; the message is shown and false returned.
    const auto problem = fncDatabaseProblem(choice, value, true);
    if (problem) win::MsgBox(*problem, win::vbExclamation, title());
    return !problem;
}

QString frmHLPersSettings::fncBrowseForSettings() {
    // 0 tells the caller nothing usable was browsed; 3 and 2 below mark a connection string and a
    // folder.
    intBrowsedChoice = 0;
    try {
        subLogStep(QStringLiteral("Opening a file from dialog"));
        gCommonDialog.FileName.clear();
        gCommonDialog.Filter = QStringLiteral("(*.mdb, *.txt)|*.mdb;*.txt");
        gCommonDialog.Flags = 5;
        subShowOpenDialog();
        // A cancelled dialog gives the text "NULL", unlike the empty text given for an empty
        // connection file or an error.
        if (gCommonDialog.FileName.isEmpty()) return QStringLiteral("NULL");
        // The chosen file's name is compared with the connection file's name regardless of case.
        if (gCommonDialog.FileTitle.toUpper() == kConnectionFileName.toUpper()) {
            // The connection string is one line; the line ends of the file are no part of it.
            QString text = fncReadTextFile(gCommonDialog.FileName);
            text.remove(QLatin1Char('\r'));
            text.remove(QLatin1Char('\n'));
            text = text.trimmed();
            if (text.isEmpty()) {
                win::MsgBox(phrase("LNGCONNECTIONFILEEMPTY").arg(gCommonDialog.FileName),
                            win::vbExclamation, title());
                return QString();
            }
            intBrowsedChoice = 3;
            return text;
        }
        intBrowsedChoice = 2;
        // The folder keeps its trailing separator: "/data/hl.mdb" gives "/data/".
        return fncGetFolderOfPath(gCommonDialog.FileName);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncBrowseForSettings"));
    }
    // Reached only after an error, which leaves intBrowsedChoice at 0.
    return QString();
}

}  // namespace hl::ps
