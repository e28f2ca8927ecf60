#pragma once
// Desktop helpers the programs share: task-bar entry, list separator, opening addresses,
// control colours on styled forms, windows on top, special folders and the local cube folder.
#include <QString>

class QWidget;

namespace hl {

void subEnsureVisibleTaskBar(QWidget* form, const QString& title);
// The list separator of the user's locale.
QString fncGetListSeparator();
void subOpenURL(const QString& address, bool useBrowser);
QString fncGetDefaultBrowser();
// The program part of a command line as the desktop stores it for a file type.
QString fncProgramFromCommand(const QString& command);
void subInitCommonControls();
// Gives a control the colour of the form's pixel under the control's centre.
void subApplyBackColorToControl(QWidget* form, QWidget* control);

class clsAlwaysOnTop {
public:
    void MakeNormal(QWidget* window);
    void MakeTopMost(QWidget* window);
};

QString fncGetSpecialFolder(int folderId, int flags);
QString fncTrimAtNull(const QString& text);
// The folder "OLAP Cubes" in the user's documents, created when missing and create is true.
QString fncGetLocalCubePath(bool create);

}  // namespace hl
