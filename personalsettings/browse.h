#pragma once
// The open-file dialog of the personal settings program and the small file helpers of its
// database browse.
#include <QString>

namespace hl::ps {

// The dialog's fields: the caller sets the filter and flags and clears FileName; a chosen
// file leaves its full path, its name and the filter pair that was selected.
struct CommonDialog {
    QString Filter;
    qint32 Flags = 0;
    QString FileName;
    QString FileTitle;
    qint32 FilterIndex = 1;
    QString DialogTitle;
    QString InitialDir;
};
extern CommonDialog gCommonDialog;

// Shows the open-file dialog with the fields of gCommonDialog; a cancelled dialog changes
// nothing.
void subShowOpenDialog();
// The text before the first NUL character (the whole text when it has none).
QString fncStripNull(const QString& text);
// The path up to and including its last separator ("/" or "\").
QString fncGetFolderOfPath(const QString& path);
// The whole text of a file; "" when it does not exist or is empty.
QString fncReadTextFile(const QString& path);

}  // namespace hl::ps
