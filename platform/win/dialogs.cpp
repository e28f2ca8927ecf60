/*
 * Routes message boxes, input boxes and file dialogs through one provider held in a function-local
 * shared pointer, which becomes the Qt provider on first use unless another was installed. The
 * shortcuts MsgBox, InputBox, GetOpenFileName and GetSaveFileName forward to whichever provider is
 * current at the time of the call. The base provider's open and save dialogs build a Qt file
 * dialog and share runFileDialog, which turns the pipe-separated filter into Qt name filters and
 * maps the chosen filter back to a 1-based index.
 */
#include "platform/win/dialogs.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace win {
namespace {
// A function-local static is built on first call rather than in static-initialisation order; a
// null pointer means no provider is installed.
std::shared_ptr<DialogProvider>& current() {
    static std::shared_ptr<DialogProvider> p;
    return p;
}
}  // namespace

DialogProvider& dialogs() {
    // A null pointer, at the start or after setDialogProvider(nullptr), is replaced here by a new
    // Qt provider. The returned reference outlives a later setDialogProvider only if something
    // else still owns the old provider.
    if (!current()) current() = std::make_shared<QtDialogProvider>();
    return *current();
}

void setDialogProvider(std::shared_ptr<DialogProvider> provider) { current() = std::move(provider); }

int MsgBox(const QString& prompt, int style, const QString& title) {
    return dialogs().messageBox({prompt, style, title});
}

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    return dialogs().inputBox({prompt, title, defaultText});
}

std::optional<OpenFileResult> GetOpenFileName(const OpenFileRequest& request) { return dialogs().openFile(request); }
std::optional<OpenFileResult> GetSaveFileName(const SaveFileRequest& request) { return dialogs().saveFile(request); }

QStringList openFileNameFilters(const QString& filter) {
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Steps over description/pattern pairs: "Databases|*.mdb; *.txt|Text" splits into three parts,
    // giving "Databases (*.mdb *.txt)", while "Text" at index 2 has no pattern after it and is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // SkipEmptyParts drops empty masks from doubled or trailing semicolons, and trimming lets
        // the masks be joined with single spaces.
        QStringList masks = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& m : masks) m = m.trimmed();
        out << parts.at(i) + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

namespace {

// Runs a file dialog made ready by the caller with the request's filters; the chosen file's
// full and short name and the filter it was chosen under (1-based), or nothing on cancel.
std::optional<OpenFileResult> runFileDialog(QFileDialog& dialog, const QString& filter, int filterIndex) {
    const QStringList filters = openFileNameFilters(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // An out-of-range index is clamped: 0 selects the first filter, and 7 with two filters
        // selects the second.
        const int index = std::clamp(filterIndex, 1, int(filters.size()));
        dialog.selectNameFilter(filters.at(index - 1));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = QDir::cleanPath(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
    // indexOf gives -1 when the selected filter is not in the list, for example when no filters
    // were set; the requested filterIndex is then returned unchanged.
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    return OpenFileResult{path, QFileInfo(path).fileName(), chosen >= 0 ? int(chosen) + 1 : filterIndex};
}

}  // namespace

std::optional<OpenFileResult> DialogProvider::openFile(const OpenFileRequest& request) {
    QFileDialog dialog(nullptr, request.title, request.initialDir);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return runFileDialog(dialog, request.filter, request.filterIndex);
}

std::optional<OpenFileResult> DialogProvider::saveFile(const SaveFileRequest& request) {
    QFileDialog dialog(nullptr, request.title, request.initialDir);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
    return runFileDialog(dialog, request.filter, request.filterIndex);
}

int QtDialogProvider::messageBox(const MessageBoxRequest& r) {
    QMessageBox box;
    box.setWindowTitle(r.title.isEmpty() ? QApplication::applicationName() : r.title);
    box.setText(r.prompt);
    // Bits 0x70 hold the icon and bits 0x7 the buttons. For style 36 (vbYesNo 4 + vbQuestion 32),
    // 36&0x70 is 32 (Question) and 36&0x7 is 4 (Yes and No). Button values 6 and 7 fall to OK
    // only.
    switch (r.style & 0x70) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct B { QMessageBox::StandardButton qt; int result; };
    std::vector<B> buttons;
    switch (r.style & 0x7) {
    case vbOKCancel: buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
    case vbAbortRetryIgnore:
        buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
        break;
    case vbYesNoCancel:
        buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
        break;
    case vbYesNo: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
    case vbRetryCancel: buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
    default: buttons = {{QMessageBox::Ok, vbOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& b : buttons) set |= b.qt;
    box.setStandardButtons(set);
    // Bits 0x300 shifted down give 0, 1 (vbDefaultButton2) or 2 (vbDefaultButton3), clamped to the
    // last button: vbDefaultButton3 on OK/Cancel makes Cancel the default.
    const size_t def = static_cast<size_t>((r.style & 0x300) >> 8);
    box.setDefaultButton(buttons[std::min(def, buttons.size() - 1)].qt);
    if (r.style & vbSystemModal) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int chosen = box.exec();
    // exec returns the clicked standard button, which is mapped back to its vb answer.
    for (const auto& b : buttons)
        if (b.qt == chosen) return b.result;
    // Closed with the window's close button: the cancel answer where there is one.
    for (const auto& b : buttons)
        if (b.result == vbCancel || b.result == vbNo) return b.result;
    // Reached when there is no Cancel or No button: a closed OK-only box answers vbOK, and
    // Abort/Retry/Ignore answers vbAbort.
    return buttons.front().result;
}

QString QtDialogProvider::inputBox(const InputBoxRequest& r) {
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, r.title.isEmpty() ? QApplication::applicationName() : r.title,
                                               r.prompt, QLineEdit::Normal, r.defaultText, &ok);
    // A cancelled input box gives an empty text, not the default text.
    return ok ? text : QString();
}

}  // namespace win
