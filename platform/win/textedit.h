#pragma once
// The multi-line text editors of every window. They insert what the clipboard, the X selection
// or a drop brings only when it carries something: the X clipboard that no program owns hands
// out a payload without a single format, and Qt 6.4's text editors read the first format of a
// pasted payload unchecked, which ends the program (Ctrl+V, Shift+Insert, the context menu's
// Paste, a middle click, a program's own Paste button and a drop all go through here).
#include <QPlainTextEdit>
#include <QTextEdit>

class QMimeData;

namespace win {

// Whether a clipboard, selection or drop payload has anything a text editor could insert.
bool hasPayload(const QMimeData* source);

template <class Editor>
class PasteGuarded : public Editor {
public:
    using Editor::Editor;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return hasPayload(source) && Editor::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (hasPayload(source)) Editor::insertFromMimeData(source);
    }
};

using PlainTextEdit = PasteGuarded<QPlainTextEdit>;
using TextEdit = PasteGuarded<QTextEdit>;

}  // namespace win
