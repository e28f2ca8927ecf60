/*
 * Builds the modal dialog that asks what to do with the reports of a removed value: delete them,
 * or move them to another value chosen from a list. The answer is left in intReturnValue. The
 * program keeps one instance in a function-local unique_ptr; it is created on first use and
 * destroyed by releaseResolveRemovedItemDialog. When a responder is set, fncAsk runs it once just
 * after the dialog opens, so tests can drive the dialog. A dialog the responder leaves open is
 * closed, which counts as Cancel.
 */
#include "common/settings/resolveremoved.h"

#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/metadata.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace hl {

namespace {

// Function-local statics are built on first use; an empty responder means fncAsk waits for the
// user.
std::function<void(frmResolveRemovedItem&)>& responder() {
    static std::function<void(frmResolveRemovedItem&)> r;
    return r;
}

std::unique_ptr<frmResolveRemovedItem>& programDialog() {
    static std::unique_ptr<frmResolveRemovedItem> d;
    return d;
}

}  // namespace

frmResolveRemovedItem::frmResolveRemovedItem(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmResolveRemovedItem"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    lblConflict = new QLabel(this);
    lblConflict->setObjectName(QStringLiteral("lblConflict"));
    lblConflict->setWordWrap(true);
    lblValueToBeResolved = new QLabel(this);
    lblValueToBeResolved->setObjectName(QStringLiteral("lblValueToBeResolved"));
    QFont bold = lblValueToBeResolved->font();
    bold.setBold(true);
    lblValueToBeResolved->setFont(bold);
    optRemoveReports = new QRadioButton(this);
    optRemoveReports->setObjectName(QStringLiteral("optRemoveReports"));
    optMoveReportsTo = new QRadioButton(this);
    optMoveReportsTo->setObjectName(QStringLiteral("optMoveReportsTo"));
    cmbMoveChoice = new QComboBox(this);
    cmbMoveChoice->setObjectName(QStringLiteral("cmbMoveChoice"));
    cmbMoveChoice->setEditable(false);  // only a value of the list can take the reports
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    layout->addWidget(lblConflict);
    layout->addWidget(lblValueToBeResolved);
    layout->addWidget(optRemoveReports);
    auto* move = new QHBoxLayout;
    move->addWidget(optMoveReportsTo);
    move->addWidget(cmbMoveChoice, 1);
    layout->addLayout(move);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    subSetCaptions();
}

void frmResolveRemovedItem::subSetCaptions() {
    try {
        lblConflict->setText(LNGCONFLICTVALUE);
        optRemoveReports->setText(LNGREMOVEREPORTS);
        optMoveReportsTo->setText(LNGADDTOANOTHER);
        cmdOK->setText(LNGOK);
        cmdCancel->setText(LNGCANCEL);
        // Cancel stays the answer until OK sets another; "move" is preselected.
        intReturnValue = Cancel;
        optMoveReportsTo->setChecked(true);
        subApplyBackColorToControl(this, optRemoveReports);
        subApplyBackColorToControl(this, optMoveReportsTo);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("frmResolveRemovedItem.subSetCaptions"));
    }
}

void frmResolveRemovedItem::subFillDropDown(const cMetaDictionary& values) {
    subLogStep(QStringLiteral("Adding choice values to the dropdown"));
    cmbMoveChoice->clear();
    cmbMoveChoice->addItems(values.MetaDic.Keys());
    // No item is selected after filling, so OK with "move" does nothing until the user picks a
    // value.
    cmbMoveChoice->setCurrentIndex(-1);
}

void frmResolveRemovedItem::cmdOK_Click() {
    if (optRemoveReports->isChecked()) {
        intReturnValue = DeleteReports;
        done(QDialog::Accepted);
        return;
    }
    // The box is not editable, so a non-empty text is always one of the listed values.
    if (!cmbMoveChoice->currentText().isEmpty()) {
        intReturnValue = MoveReports;
        done(QDialog::Accepted);
    }
    // nothing chosen to move the reports to: the dialog stays open
}

void frmResolveRemovedItem::cmdCancel_Click() {
    intReturnValue = Cancel;
    done(QDialog::Rejected);
}

// Escape goes through reject, and the close box through closeEvent; both set Cancel, so every way
// out without OK reports Cancel.
void frmResolveRemovedItem::reject() {  // Escape
    intReturnValue = Cancel;
    QDialog::reject();
}

void frmResolveRemovedItem::closeEvent(QCloseEvent* event) {  // the close box counts as Cancel
    intReturnValue = Cancel;
    QDialog::closeEvent(event);
}

qint16 frmResolveRemovedItem::fncAsk() {
    if (auto& r = responder()) {
        // The zero timer fires only after exec has started its event loop, so the responder sees
        // the open dialog. r is copied, so replacing the responder meanwhile does not affect this
        // call.
        QTimer::singleShot(0, this, [this, r] {
            r(*this);
            if (isVisible()) close();
        });
    }
    exec();
    // The answer is intReturnValue, not exec's result code.
    return intReturnValue;
}

frmResolveRemovedItem& resolveRemovedItemDialog() {
    auto& d = programDialog();
    if (!d) d = std::make_unique<frmResolveRemovedItem>();
    return *d;
}

void releaseResolveRemovedItemDialog() { programDialog().reset(); }

void setResolveRemovedResponder(std::function<void(frmResolveRemovedItem&)> r) { responder() = std::move(r); }

}  // namespace hl
