/*
 * Builds a modal dialog for choosing meta values and keeps at most one instance of it in
 * s_instance. showFor creates the dialog when none is loaded, centres it over the owner and runs
 * it with exec. The constructor lays the controls out in twips and then fills them from
 * gPersonal's meta lists. OK checks the choices, joins them with gListSeparator and passes the
 * text to gGridView; the dialog is then only hidden. Cancel, or any other close, clears s_instance
 * and deletes the dialog, so the next showFor builds it anew.
 */
#include "reporting/choosemeta.h"
#include "common/runtime/languages.h"

#include "common/runtime/phrasevariables.h"
#include "common/settings/globals.h"
#include "common/settings/personalsettings.h"
#include "platform/win/windows.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace hl {

// As a QPointer, it becomes null by itself once the dialog is deleted, so a stale address is never
// handed out.
QPointer<frmChooseMeta> frmChooseMeta::s_instance;

namespace {

// A place given in twips, in pixels of this screen.
QRect twipsRect(int left, int top, int width, int height) {
    // Each value is divided by twips per pixel and rounded. At 96 dpi that is 15, so 4065 twips
    // gives lround(271.0) = 271 pixels.
    return QRect(win::twipsToPixelsX(left), win::twipsToPixelsY(top), win::twipsToPixelsX(width), win::twipsToPixelsY(height));
}

template <typename T>
T* named(T* widget, const char* name, const QRect& place) {
    // subHideMetaControls finds the labels and combos again through this object name.
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    return widget;
}

}  // namespace

frmChooseMeta::frmChooseMeta(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmChooseMeta"));
    setModal(true);
    // At 96 dpi, 4065 × 2655 twips gives a fixed 271 × 177 pixel dialog.
    setFixedSize(twipsRect(0, 0, 4065, 2655).size());
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8);
    setFont(font);

    lblMeta1 = named(new QLabel(QStringLiteral("META1"), this), "lblMeta1", twipsRect(120, 120, 3855, 255));
    lblMeta2 = named(new QLabel(QStringLiteral("META2"), this), "lblMeta2", twipsRect(120, 756, 3855, 255));
    lblMeta3 = named(new QLabel(QStringLiteral("META3"), this), "lblMeta3", twipsRect(120, 1392, 3855, 255));
    cmbMeta1 = named(new QComboBox(this), "cmbMeta1", twipsRect(120, 408, 3855, 315));
    cmbMeta2 = named(new QComboBox(this), "cmbMeta2", twipsRect(120, 1044, 3855, 315));
    cmbMeta3 = named(new QComboBox(this), "cmbMeta3", twipsRect(120, 1680, 3855, 315));
    CancelButton = named(new QPushButton(LNGCANCEL, this), "CancelButton", twipsRect(1320, 2160, 1215, 375));
    OKButton = named(new QPushButton(LNGOK, this), "OKButton", twipsRect(2760, 2160, 1215, 375));
    OKButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    connect(OKButton, &QPushButton::clicked, this, &frmChooseMeta::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmChooseMeta::CancelButton_Click);

    // This runs last, because subFillData uses every label and combo created above.
    Form_Load();
}

void frmChooseMeta::Form_Load() {
    subSetCaptions();
    subFillData();
}

void frmChooseMeta::subSetCaptions() {
    if (!LNGOK.isEmpty()) OKButton->setText(LNGOK);
    if (!LNGCANCEL.isEmpty()) CancelButton->setText(LNGCANCEL);
}

void frmChooseMeta::subHideMetaControls(const QString& n) {
    // For n "2", this looks up "lblMeta2" and "cmbMeta2". A name with no matching child is
    // skipped.
    if (auto* label = findChild<QLabel*>(QStringLiteral("lblMeta") + n)) label->hide();
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("cmbMeta") + n)) combo->hide();
}

void frmChooseMeta::subFillData() {
    const auto fill = [](const cMetaDictionary& list, QLabel* label, QComboBox* combo) {
        label->setText(list.Caption);
        list.FillCombo(combo);
        combo->setCurrentIndex(-1);  // nothing chosen yet
    };
    // With no lists at all, row 1 stays shown with its "META1" placeholder and an empty combo, so
    // OK can never pass fncFilledOut.
    if (!gPersonal || gPersonal->MetaDataLists.isEmpty()) {
        subHideMetaControls(QStringLiteral("2"));
        subHideMetaControls(QStringLiteral("3"));
        return;
    }
    const QList<cMetaDictionary>& lists = gPersonal->MetaDataLists;
    fill(lists.at(0), lblMeta1, cmbMeta1);
    if (lists.size() > 1) {
        // An empty caption on list 2 also hides row 3. For example, captions "A", "", "B" leave
        // only row 1 shown.
        if (lists.at(1).Caption.isEmpty()) {
            subHideMetaControls(QStringLiteral("2"));
            subHideMetaControls(QStringLiteral("3"));
            return;
        }
        fill(lists.at(1), lblMeta2, cmbMeta2);
        if (lists.size() > 2 && !lists.at(2).Caption.isEmpty())
            fill(lists.at(2), lblMeta3, cmbMeta3);
        else
            subHideMetaControls(QStringLiteral("3"));
    } else {
        subHideMetaControls(QStringLiteral("2"));
        subHideMetaControls(QStringLiteral("3"));
    }
}

bool frmChooseMeta::fncFilledOut() const {
    // A combo at index -1 has empty currentText. isHidden is used rather than isVisible, because
    // isVisible is false for every control before the dialog is shown.
    if (cmbMeta1->currentText().isEmpty()) return false;
    // A row whose combination lacks a value of a shown list could never be listed again
    // once its hours are saved, nor reported: every shown list needs its choice.
    if (!cmbMeta2->isHidden() && cmbMeta2->currentText().isEmpty()) return false;
    if (!cmbMeta3->isHidden() && cmbMeta3->currentText().isEmpty()) return false;
    return true;
}

void frmChooseMeta::OKButton_Click() {
    if (!fncFilledOut()) return;
    QString text = cmbMeta1->currentText();
    // For choices "A" and "B", this builds "A", then the separator, then "B". A hidden row adds
    // nothing, not even the separator.
    if (!cmbMeta2->isHidden()) text += gListSeparator + cmbMeta2->currentText();
    if (!cmbMeta3->isHidden()) text += gListSeparator + cmbMeta3->currentText();
    if (gGridView) gGridView->subAddCombinationRow(text);
    // done only hides the dialog. s_instance still holds it, so the next showFor shows the same
    // choices.
    done(QDialog::Accepted);  // hidden, kept with its choices
}

void frmChooseMeta::CancelButton_Click() {
    // Clearing first makes loaded() return nullptr right away, before the deferred delete runs.
    if (s_instance == this) s_instance = nullptr;
    done(QDialog::Rejected);
    deleteLater();
}

frmChooseMeta* frmChooseMeta::loaded() { return s_instance.data(); }

void frmChooseMeta::showFor(QWidget* owner) {
    if (!s_instance) s_instance = new frmChooseMeta(owner);
    // A local QPointer is used because Cancel can delete the dialog during exec. Afterwards this
    // pointer reads null instead of dangling.
    QPointer<frmChooseMeta> dialog = s_instance;
    if (owner) {
        const QRect area = owner->frameGeometry();
        // For an owner frame centred at (500, 400) and a 271 × 177 dialog, the top-left lands at
        // (365, 312).
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    const int result = dialog->exec();
    // Closing the dialog other than with OK unloads it.
    if (dialog && result != QDialog::Accepted) {
        // Escape or the close box also return Rejected, so they unload the dialog just as Cancel
        // does.
        if (s_instance == dialog) s_instance = nullptr;
        delete dialog.data();
    }
}

}  // namespace hl
