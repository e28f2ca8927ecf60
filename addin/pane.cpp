/*
 * Fills and lays out the appointment window's pane and writes the user's picks back to the
 * appointment. setSettings parses the settings text into gPersonal, shows one label and list per
 * captioned meta list (at most three) and selects what the item's categories hold. A pick that
 * moved a list runs cmbMeta_Click, which re-reads the item, rebuilds the marking from every
 * visible list and writes the categories. The item's change notice calls showCurrentValues, and
 * blnFilling keeps the pane's own changes from counting as picks.
 */
#include "addin/pane.h"

#include "addin/globals.h"
#include "addin/toolbaritem.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/marking.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/appointmentitem.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace hl {

const QString kPaneProgId = QStringLiteral("HLAddin.pane");

QString fncGetAppVersion() {
    const ProgramProfile& p = program();
    return QString::number(p.versionMajor) + QLatin1Char('.') + QString::number(p.versionMinor) + QLatin1Char('.') +
           QString::number(p.versionRevision);
}

namespace {

// The logo: a clock face over the suite's initial.
QPixmap logoPicture() {
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2f, 0x5d, 0x8a), 3));
    p.setBrush(QColor(0xe8, 0xf0, 0xf8));
    p.drawEllipse(QRectF(3, 3, 42, 42));
    p.drawLine(QPointF(24, 24), QPointF(24, 11));
    p.drawLine(QPointF(24, 24), QPointF(34, 28));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRectF(3, 28, 42, 14), Qt::AlignCenter, QStringLiteral("H"));
    return pixmap;
}

}  // namespace

Pane::Pane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Pane"));
    // All three label and list pairs are made here, hidden; setSettings shows only those whose
    // meta list has a caption.
    for (int i = 0; i < 3; ++i) {
        lblMeta[i] = new QLabel(this);
        lblMeta[i]->setObjectName(QStringLiteral("lblMeta%1").arg(i));
        lblMeta[i]->hide();
        cmbMeta[i] = new QComboBox(this);
        cmbMeta[i]->setObjectName(QStringLiteral("cmbMeta%1").arg(i));
        cmbMeta[i]->hide();
        // A pick of the value the list already shows is no change: only a pick that moved the
        // list writes the appointment.
        connect(cmbMeta[i], &QComboBox::currentIndexChanged, this, [this] {
            // Changes made while blnFilling is set are not counted, so only the user's own
            // selection sets m_pickMoved.
            if (!blnFilling) m_pickMoved = true;
        });
        connect(cmbMeta[i], &QComboBox::activated, this, [this, i](int) {
            // std::exchange reads and clears the flag in one step, so each moved pick runs
            // cmbMeta_Click once, and re-picking the shown entry does nothing.
            if (!std::exchange(m_pickMoved, false)) return;
            cmbMeta_Click(i);
        });
        // Stacked default: each row sits 37 pixels below the one before, e.g. row 2 has its label
        // at y 78 and its list at y 92.
        lblMeta[i]->setGeometry(5, 4 + 37 * i, 92, 14);
        cmbMeta[i]->setGeometry(5, 18 + 37 * i, 92, 22);
    }
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(logoPicture());
    imgLogo->resize(48, 48);
    imgLogo->move(0, 130);
}

void Pane::followAppointment() {
    // The lists show what the appointment holds now: the window, a bar or another program
    // may write it.
    if (objAppointment == m_followed) return;
    m_followed = objAppointment;
    // Dropping the old notice first ends callbacks from the previous item; an item that is not an
    // appointment leaves the pane with no notice.
    m_appointmentNotice.reset();
    if (auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(objAppointment))
        m_appointmentNotice = appointment->onChange([this] { showCurrentValues(); });
}

void Pane::showCurrentValues() {
    if (blnFilling || !gPersonal || !objAppointment) return;
    QString categories;
    // Returns when reading the categories fails, or when they equal what the lists already show,
    // so a notice about some other field leaves the lists alone.
    if (!resumeNext([&] { categories = objAppointment->Categories(); }) || categories == m_shownCategories) return;
    m_shownCategories = categories;
    showMarkings(categories, -1);
}

void Pane::showMarkings(const QString& categories, int keep) {
    cMarking current(*gPersonal);
    resumeNext([&] { current.BillingToMarkings(categories); });
    blnFilling = true;
    // Only the first three markings and only lists visible in the pane are set; keep skips the
    // list just picked. findText gives -1 for an unknown name, which clears that list.
    for (int i = 0; i < 3 && i < current.colMarkings.size(); ++i)
        if (i != keep && cmbMeta[i]->isVisibleTo(this))
            cmbMeta[i]->setCurrentIndex(cmbMeta[i]->findText(current.colMarkings.at(i).MetaName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    blnFilling = false;
}

Pane::~Pane() = default;

void Pane::setSettings(const QString& text) {
    followAppointment();
    // Held across the refill and the resize, so clear, addItems and setCurrentIndex never count as
    // picks.
    blnFilling = true;
    resumeNext([&] {
        if (!gPersonal) return;
        gPersonal->FromString(text);
        const auto& lists = gPersonal->MetaDataLists;
        for (qsizetype i = 0; i < lists.size() && i < 3; ++i) {
            if (lists.at(i).Caption.isEmpty()) continue;
            lblMeta[i]->setText(lists.at(i).Caption);
            lblMeta[i]->show();
            cmbMeta[i]->clear();
            QStringList names;
            names.reserve(lists.at(i).MetaDic.Count());
            for (const cMetaData& value : lists.at(i).MetaDic.Items()) names << value.MetaName;
            cmbMeta[i]->addItems(names);
            cmbMeta[i]->setCurrentIndex(-1);
            cmbMeta[i]->show();
        }
        objMarking = std::make_unique<cMarking>(*gPersonal);
        // A changed occurrence shows and takes its own marking, as the reports read it.
        if (objAppointment) {
            // Remembered as the shown text, so a later notice carrying the same categories changes
            // nothing.
            m_shownCategories = objAppointment->Categories();
            objMarking->BillingToMarkings(m_shownCategories);
        }
        for (qsizetype i = 0; i < objMarking->colMarkings.size() && i < 3; ++i)
            cmbMeta[i]->setCurrentIndex(cmbMeta[i]->findText(objMarking->colMarkings.at(i).MetaName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    });
    UserControl_Resize();
    blnFilling = false;
}

void Pane::cmbMeta_Click(int index) {
    if (blnFilling || !gPersonal || !objAppointment) return;
    QCoreApplication::processEvents();
    // The other lists show what the item holds now: the user may have typed categories in the
    // window since the pane was filled, a bar or another program may have written them, and
    // the pick keeps them.
    QString categories;
    resumeNext([&] {
        if (auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(objAppointment)) appointment->followFile();
    });
    resumeNext([&] { categories = objAppointment->Categories(); });
    // Passing index keeps the user's new choice, while the other lists take the item's current
    // markings.
    showMarkings(categories, index);
    objMarking = std::make_unique<cMarking>(*gPersonal);
    for (int i = 0; i < 3 && i < objMarking->colMarkings.size(); ++i)
        if (cmbMeta[i]->isVisibleTo(this)) objMarking->colMarkings[i].MetaName = cmbMeta[i]->currentText();
    // The user's other categories stay; the window saves the item.
    objAppointment->setCategories(categoriesWith(objAppointment->Categories(), *objMarking));
    if (gPersonal->WriteSubject) subWriteSubjectFromCategories(objAppointment, objMarking->MarkingCategories());
    // Records the written text, so the change notice this write raises finds nothing new and the
    // lists stay as picked.
    resumeNext([&] { m_shownCategories = objAppointment->Categories(); });
}

void Pane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UserControl_Resize();
}

void Pane::UserControl_Resize() {
    try {
        if (!gPersonal) return;
        QList<int> shown;
        int captions = 0;
        const QFontMetrics metrics(font());
        for (qsizetype i = 0; i < gPersonal->MetaDataLists.size() && i < 3; ++i)
            if (!gPersonal->MetaDataLists.at(i).Caption.isEmpty()) {
                shown << int(i);
                captions += metrics.horizontalAdvance(gPersonal->MetaDataLists.at(i).Caption);
            }
        const int n = int(shown.size());
        if (n == 0) return;
        if (width() > height()) {
            // Each list gets an equal share of what the captions and a 25-pixel margin leave, e.g.
            // width 400, captions 130, two lists: (400-25-130)/2 = 122. Below 20 pixels the row
            // layout is skipped and the widgets stay where they were.
            const int comboWidth = (width() - 25 - captions) / n;
            if (comboWidth >= 20) {
                for (int k = 0; k < n; ++k) {
                    const int i = shown[k];
                    if (k > 0) {
                        QComboBox* previous = cmbMeta[shown[k - 1]];
                        lblMeta[i]->move(previous->x() + previous->width() + 5, 3);
                    } else {
                        lblMeta[i]->move(lblMeta[i]->x(), 3);
                    }
                    lblMeta[i]->resize(metrics.horizontalAdvance(lblMeta[i]->text()) + 2, lblMeta[i]->height());
                    cmbMeta[i]->setGeometry(lblMeta[i]->x() + lblMeta[i]->width() + 2, 1, comboWidth, cmbMeta[i]->height());
                }
            }
        } else {
            // Rows follow the order among shown lists, not the list number, so a hidden middle
            // list leaves no gap; the width never drops below 92.
            const int comboWidth = std::max(width() - 5, 92);
            for (int k = 0; k < n; ++k) {
                const int i = shown[k];
                cmbMeta[i]->setGeometry(5, 18 + 37 * k, comboWidth, cmbMeta[i]->height());
                lblMeta[i]->setGeometry(5, 4 + 37 * k, comboWidth, lblMeta[i]->height());
            }
        }
        if (width() < 116) imgLogo->move(-16, imgLogo->y());
        else imgLogo->move(width() - imgLogo->width(), imgLogo->y());
        if (height() > 140) imgLogo->move(imgLogo->x(), height() - imgLogo->height());
    } catch (const win::ProcessEnding&) {
        // ProcessEnding passes through so the process can end; any other error is reported under
        // this method's name.
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("UserControl_Resize"));
    }
}

}  // namespace hl
