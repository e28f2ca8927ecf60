#pragma once
// The program's folder, the user's special folders and the temporary folder. Each can be
// pointed elsewhere (tests, portable installs): first an override set in the process, then
// an environment variable, then the desktop's own location.
#include <QString>
#include <optional>

namespace win {

// Special folder identifiers the system's code asks for.
enum SpecialFolder : int {
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PERSONAL = 0x0005,  // My Documents
    CSIDL_APPDATA = 0x001A,
    CSIDL_LOCAL_APPDATA = 0x001C,
    CSIDL_COMMON_APPDATA = 0x0023,
    CSIDL_PROGRAM_FILES = 0x0026,
};
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr int CSIDL_FLAG_PER_USER_INIT = 0x0800;

// The folder that holds the running program (HORALIND_PROGRAM_DIR overrides).
QString programFolder();
void setProgramFolder(std::optional<QString> folder);

// The path of a special folder, or std::nullopt when it has none here. My Documents is the
// XDG documents folder (HORALIND_DOCUMENTS_DIR overrides).
std::optional<QString> specialFolderPath(int csidl);
void setSpecialFolder(int csidl, std::optional<QString> path);

// The temporary folder, without a trailing separator: a folder only this user may write.
// HORALIND_TEMP_DIR (or the setter) names it; else it lies in the user's runtime folder
// ($XDG_RUNTIME_DIR) or cache folder. A folder of the user's own that no one else may write is
// used as it is; in any other folder (a shared one such as /tmp) the user's own folder
// "horalind-<uid>" is made in it with mode 0700. A missing folder is made with mode 0700.
// Throws a win::Error naming the folder when none can be used safely (a link, a folder of
// another user, a shared folder without the sticky bit).
QString tempFolder();
void setTempFolder(std::optional<QString> folder);

// A folder only this user may write, below base: base itself when it is the user's own and no
// one else may write it, else base + "/" + name, made with mode 0700 and checked to be the
// user's own and no link. Throws a win::Error naming the folder when there is none.
QString privateFolder(const QString& base, const QString& name);

// A new folder in the temporary folder for one use, named kind + "-" + the process id + "-" and
// a random part, made with mode 0700 (never an existing folder or link). Folders of the same
// kind left by ended programs, and this program's earlier ones, are removed first.
QString freshTempFolder(const QString& kind);

// Where the registry stand-in keeps its roots (HORALIND_REGISTRY_DIR overrides; else
// the XDG config folder's "horalind-registry").
QString registryFolder();
void setRegistryFolder(std::optional<QString> folder);

// Clears every override set with the setters above.
void resetFolderOverrides();

}  // namespace win
