#pragma once
// The question asked when the common settings are saved after a meta value was taken out of
// its list while reports still use it: are the reports of that value to be deleted, moved to
// another value of the same list, or is everything to stay as it is? A removed value that no
// report uses is deleted without it.
#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace hl {

class cMetaDictionary;

class frmResolveRemovedItem : public QDialog {
    Q_OBJECT
public:
    enum Answer : qint16 { DeleteReports = 1, MoveReports = 2, Cancel = 3 };

    explicit frmResolveRemovedItem(QWidget* parent = nullptr);

    // 1 delete the reports, 2 move them (to the value named by cmbMoveChoice), 3 cancel.
    qint16 intReturnValue = Cancel;

    // Empties the drop-down and fills it with the list's value names, in list order;
    // nothing is chosen afterwards.
    void subFillDropDown(const cMetaDictionary& values);
    // Shows the dialog modally and returns intReturnValue. Tests answer through
    // setResolveRemovedResponder instead of a user.
    qint16 fncAsk();

    QLabel* lblConflict;
    QLabel* lblValueToBeResolved;
    QRadioButton* optRemoveReports;
    QRadioButton* optMoveReportsTo;
    QComboBox* cmbMoveChoice;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // Escape and the close box count as Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void subSetCaptions();
    void cmdOK_Click();
    void cmdCancel_Click();
};

// The program's one dialog, made on first use; it keeps its option between questions.
frmResolveRemovedItem& resolveRemovedItemDialog();
// Forgets the program's dialog (end procedures; tests).
void releaseResolveRemovedItemDialog();

// Test seam: while set, fncAsk runs the responder inside the dialog's modal loop (it works
// the controls as a user would); a dialog still open after it counts as closed by its close
// box. nullptr returns to the user.
void setResolveRemovedResponder(std::function<void(frmResolveRemovedItem&)> responder);

}  // namespace hl
