#pragma once
// Starting other programs, web and mail targets; the temporary folder; writing and
// printing text files; shell verbs; dictionaries.
#include "common/runtime/dictionary.h"
#include "platform/win/shell.h"

#include <QString>

namespace hl {

// Starts a program of the suite (looked for in folder, else in the program's own folder),
// a web address or a mail address, without waiting. Failures are shown, never returned.
void subExecute(const QString& programName, const QString& arguments, const QString& folder);

// Makes sure the program's file access is ready (nothing to create on this platform).
void subSetupFS();
// The temporary folder, without a trailing separator.
QString fncGetTempPath();
// A new folder of the user's own in the temporary folder for one use, named after kind; the
// earlier ones of that kind are removed.
QString fncNewTempFolder(const QString& kind);
// Writes text to a file and returns its full path (name receives it too); an empty result
// means nothing was written (the failure has been reported). A file for the temporary folder
// (or without a name) is made new, in a new folder of its own from fncNewTempFolder named
// after the file, under the name given.
QString fncSaveTextFile(QString& fileName, const QString& text, bool inTempFolder);
void subPrintFile(const QString& path);
void subInvokeShellVerb(const QString& folder, const QString& fileName, const QString& verb);
// The path without one trailing "/" or "\".
QString fncRemoveTrailingSlash(const QString& path);
// A folder's path in its long form; this platform has no short names.
QString fncGetLongFolderPath(const QString& folder);

// A new dictionary whose keys compare without regard to case.
template <typename V>
Dictionary<V> fncCreateDic() {
    return Dictionary<V>();
}

// The shell of the desktop.
win::ShellProvider& fncGetShell();

}  // namespace hl
