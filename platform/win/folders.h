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

// The temporary folder, without a trailing separator (HORALIND_TEMP_DIR overrides).
QString tempFolder();
void setTempFolder(std::optional<QString> folder);

// Where the registry stand-in keeps its roots (HORALIND_REGISTRY_DIR overrides; else
// the XDG config folder's "horalind-registry").
QString registryFolder();
void setRegistryFolder(std::optional<QString> folder);

// Clears every override set with the setters above.
void resetFolderOverrides();

}  // namespace win
