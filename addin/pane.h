#pragma once
// The task pane of an appointment window (version 12 and later, add-in only): a caption
// label and a combo box per personal meta list, and the logo. A pick writes the meta values
// into the appointment's categories (and, when wanted, its subject); the window saves it.
#include "platform/outlook/outlookobject.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;

namespace hl {

class cMarking;

class Pane : public QWidget {
    Q_OBJECT
public:
    explicit Pane(QWidget* parent = nullptr);
    ~Pane() override;

    outlook::ItemPtr objAppointment;
    // Fills the pane from the personal settings text.
    void setSettings(const QString& text);

    QLabel* lblMeta[3];
    QComboBox* cmbMeta[3];
    QLabel* imgLogo;

    void cmbMeta_Click(int index);
    void UserControl_Resize();
    // Selects in each list what the appointment holds now, when that changed.
    void showCurrentValues();
    // The lists but the one numbered keep show the markings of these categories.
    void showMarkings(const QString& categories, int keep);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool blnFilling = false;
    std::unique_ptr<cMarking> objMarking;
    QString m_shownCategories;  // the appointment's categories the lists show
    bool m_pickMoved = false;   // the user's pick moved a list to another value
    // The appointment whose change notice the pane follows.
    void followAppointment();
    outlook::ItemPtr m_followed;
    std::shared_ptr<void> m_appointmentNotice;
};

// The ProgID the pane is registered under.
extern const QString kPaneProgId;
// The library's version: major, minor and revision ("4.1.9").
QString fncGetAppVersion();

}  // namespace hl
