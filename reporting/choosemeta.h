#pragma once
// The new-row dialog of the week grid: one drop-down list per personal meta list; OK adds
// an empty grid row for the chosen combination. The program keeps one instance: OK hides
// it (the next use shows it as it was left), Cancel unloads it (the next use loads it anew).
#include <QDialog>
#include <QPointer>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace hl {

class frmChooseMeta : public QDialog {
    Q_OBJECT
public:
    explicit frmChooseMeta(QWidget* owner = nullptr);

    QLabel* lblMeta1;
    QLabel* lblMeta2;
    QLabel* lblMeta3;
    QComboBox* cmbMeta1;
    QComboBox* cmbMeta2;
    QComboBox* cmbMeta3;
    QPushButton* CancelButton;
    QPushButton* OKButton;

    // Labels and lists from the personal meta lists.
    void subFillData();
    // Hides lblMeta + n and cmbMeta + n ("2" or "3").
    void subHideMetaControls(const QString& n);
    void subSetCaptions();
    // Every shown list has a choice.
    bool fncFilledOut() const;
    void OKButton_Click();
    void CancelButton_Click();

    // Shows the dialog modally over the owner, loading it first when it is not loaded.
    static void showFor(QWidget* owner);
    // The loaded dialog, or nullptr.
    static frmChooseMeta* loaded();

private:
    void Form_Load();
    static QPointer<frmChooseMeta> s_instance;
};

}  // namespace hl
