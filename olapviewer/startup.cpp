#include "olapviewer/viewer.h"

#include "common/runtime/api.h"
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/program.h"
#include "olapviewer/analysisservices.h"
#include "olapviewer/hooks.h"
#include "olapviewer/olapreport.h"
#include "olapviewer/phrases.h"
#include "olapviewer/reporttree.h"
#include "olapviewer/statsform.h"
#include "platform/ado/connectionstring.h"
#include "platform/olap/connection.h"
#include "platform/owc/installed.h"
#include "platform/owc/pivottable.h"
#include "platform/win/dialogs.h"
#include "platform/win/filelock.h"
#include "platform/win/filewrite.h"
#include "platform/win/folders.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

namespace hl::cv {

QString strAppTitle;
QString strCubeFolder;
Dictionary<QString> dicCubes;
bool blnServerMode = false;
QString strServerName;
QString strDatabaseName;
QString strCurrentCube;
QString strCurrentCubeName;
QString strProvider;
bool blnXPLayout = false;
QPointer<frmStats> objMainForm;
// The cube files found damaged in this run (keys of dicCubes).
static QSet<QString> damagedCubes;

bool cubeIsDamaged(const QString& key) { return damagedCubes.contains(key); }

const QString kMakerHomePage = QStringLiteral("https://horalind.example.org/");

namespace {

std::unique_ptr<win::FileLock>& instanceLock() {
    static std::unique_ptr<win::FileLock> lock;
    return lock;
}

// The login chosen in the analysis server dialog in this run: the login of every connection
// the viewer makes to the server. The password is kept in memory only.
struct TypedLogin {
    bool trusted = true;
    QString userName;
    QString password;
    // The user and password to open a connection with: none for a trusted connection.
    QString user() const { return trusted ? QString() : userName; }
    QString secret() const { return trusted ? QString() : password; }
};
TypedLogin& typedLogin() {
    static TypedLogin login;
    return login;
}

// The language numbers of MorvaneSettings and the phrase-table column each chooses.
qint16 columnOfLanguageNumber(int number) {
    static const qint16 columns[] = {0, 4, 14, 7, 9, 3, 13, 6, 11, 10, 8, 5, 2, 1, 15, 12};
    if (number >= 1 && number <= 15) return columns[number];
    return 4;
}

}  // namespace

bool acquireInstanceLock() {
    if (instanceLock()) return true;
    // Held while the viewer runs: the system lets it go however the viewer ends. It lies in the
    // user's own temporary folder (made when missing); a folder that cannot be used is named
    // instead of ending without a word.
    auto lock = std::make_unique<win::FileLock>();
    try {
        const QString folder = win::tempFolder();
        if (!lock->open(folder + QStringLiteral("/HLCubeViewer-%1.lock").arg(::getuid()), win::FileLock::Create | win::FileLock::NoSymlink, 0600))
            throw win::Error(vb::err::PathFileAccess, phrase("LNGTEMPFOLDERUNUSABLE")
                                                          .arg(QDir::toNativeSeparators(folder), qt_error_string(lock->error())));
    } catch (const win::Error& e) {
        win::MsgBox(e.description(), win::vbCritical, QStringLiteral("Cubrano for Excel"));
        return false;
    }
    if (lock->lock(win::FileLock::Exclusive) == win::FileLock::TimedOut) return false;
    instanceLock() = std::move(lock);
    return true;
}

void releaseInstanceLock() { instanceLock().reset(); }

void resetViewer() {
    entryPoints() = {};
    resetSavedReports();
    if (objMainForm) delete objMainForm.data();
    objMainForm = nullptr;
    strAppTitle.clear();
    strCubeFolder.clear();
    dicCubes.RemoveAll();
    blnServerMode = false;
    strServerName.clear();
    strDatabaseName.clear();
    strCurrentCube.clear();
    strCurrentCubeName.clear();
    strProvider.clear();
    blnXPLayout = false;
    damagedCubes.clear();
    typedLogin() = {};
    releaseInstanceLock();
}

void subReleaseProgram() {
    // Every window of the viewer goes; a window that refuses to close stops the loop.
    QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (!w->isVisible() && w != objMainForm) continue;
        if (!w->close()) break;
    }
    if (objMainForm) delete objMainForm.data();
    releaseInstanceLock();
}

qint16 fncGetMorvaneLanguage() {
    int number = 0;
    QFile file(win::programFolder() + QStringLiteral("/MorvaneSettings"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        const QString first = in.readLine().trimmed();
        bool ok = false;
        const short value = first.toShort(&ok);
        if (ok) number = value;
    }
    return columnOfLanguageNumber(number);
}

QString fncGetLongAppPath() { return fncRemoveTrailingSlash(win::programFolder()); }

QString fncCubeFolderFromCommandLine(const QString& commandLine) {
    QString folder = commandLine.trimmed();
    // The add-in passes the folder as the whole command line; a folder typed in quotes
    // arrives with them, which belong to no folder name.
    if (folder.size() >= 2 && folder.startsWith(QLatin1Char('"')) && folder.endsWith(QLatin1Char('"')))
        folder = folder.mid(1, folder.size() - 2);
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

void subSetFormCaptions(QWidget* form) {
    try {
        const std::pair<const char*, const QString*> captions[] = {
            {"lblReports", &LNGREPORTS}, {"cmdAddReport", &LNGSAVEREPORT}, {"cmdRemoveReport", &LNGREMOVEREPORT},
            {"optBoth", &LNGBOTH},       {"optPivot", &LNGPIVOT},          {"optGraph", &LNGGRAPH},
            {"cmdSaveGraph", &LNGSAVEPICTURE}, {"cmdPrint", &LNGPRINT},
        };
        for (const auto& [name, text] : captions) {
            QWidget* control = form->findChild<QWidget*>(QLatin1String(name));
            if (!control) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("No control ") + QLatin1String(name));
            if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(*text);
            else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(*text);
        }
        form->setWindowTitle(strAppTitle);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("modMain.subSetFormCaptions"));
    }
}

void subTranslateControls(QWidget* form) {
    auto phrase = [](const QString& key, QString* out) {
        if (key.isEmpty() || !colPhrases.Exists(key)) return false;
        QString text = colPhrases.Item(key).LangPhrase;
        text.replace(QStringLiteral("quot;"), QStringLiteral("\""));
        text.remove(QLatin1Char('&'));
        *out = text;
        return true;
    };
    for (QWidget* control : form->findChildren<QWidget*>()) {
        QString text;
        // Pictures, lists and text boxes have no caption to translate.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (phrase(button->text(), &text)) button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            if (label->pixmap().isNull() && phrase(label->text(), &text)) label->setText(text);
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            if (phrase(box->title(), &text)) box->setTitle(text);
        }
        if (phrase(control->toolTip(), &text)) control->setToolTip(text);
    }
}

Dictionary<QString> fncSortDictionary(Dictionary<QString>& dictionary, int sortColumn, bool dateKeys) {
    Dictionary<QString> result = fncCreateDic<QString>();
    try {
        result.setCompareMode(dictionary.CompareMode());
        std::vector<std::pair<QString, QString>> rows;
        for (int i = 0; i < dictionary.Count(); ++i) rows.emplace_back(dictionary.KeyAt(i), dictionary.ItemAt(i));
        std::stable_sort(rows.begin(), rows.end(), [sortColumn](const auto& a, const auto& b) {
            const QString& x = sortColumn == 2 ? a.second : a.first;
            const QString& y = sortColumn == 2 ? b.second : b.first;
            return x.compare(y, Qt::CaseInsensitive) < 0;
        });
        dictionary.RemoveAll();
        for (auto& [key, item] : rows) result.Add(key, item);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncSortDictionary"));
    }
    return result;
}

void subGetCubeFileNames() {
    try {
        subLogStep(QStringLiteral("Trying to find cubes in ") + strCubeFolder);
        QDir dir(strCubeFolder);
        if (!dir.exists() || !QFileInfo(strCubeFolder).isReadable())
            throw vb::Error(vb::err::PathNotFound, QStringLiteral("Path not found"));
        // A shared read-only cube folder still shows its cubes: the report folders that cannot
        // be made hold no reports, and saving one says why.
        const QString why = fncMakeFolder(fncReportFolder());
        if (!why.isEmpty()) subLogStep(why);
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QString& name : files) {
            if (!name.endsWith(QStringLiteral(".cub"), Qt::CaseSensitive)) continue;
            strCurrentCubeName = name.left(name.size() - 4);
            dicCubes.Add(strCurrentCubeName, strCubeFolder + QLatin1Char('/') + name);
        }
        for (const QString& cube : (why.isEmpty() ? dicCubes.Keys() : QStringList())) {
            const QString cubeWhy = fncMakeCubeReportFolder(cube);
            if (!cubeWhy.isEmpty()) subLogStep(cubeWhy);
        }
        if (dicCubes.Count() > 1) dicCubes = fncSortDictionary(dicCubes, 1, false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subGetCubeFileNames"));
    }
}

namespace {

QString serverFilePath() { return strCubeFolder + QStringLiteral("/ServerName.txt"); }

// The server and database as values of a connection string: quoted when they hold a
// character that would end or split the value.
QString serverValue() { return ado::ConnectionString::quoteValue(strServerName); }
QString databaseValue() { return ado::ConnectionString::quoteValue(strDatabaseName); }

// Asks for the server and database and writes them to ServerName.txt; returns only once
// the user accepted a database (closing the dialog ends the program).
void askServerAndWriteFile() {
    // Asked again (the cubes of the database chosen could not be read), the dialog shows what
    // was chosen or named before, and the login typed (never its password).
    bool& trusted = typedLogin().trusted;
    QString& userName = typedLogin().userName;
    {
        frmAnalysisServices dialog;
        dialog.txtServer->setText(strServerName);
        dialog.cmbDatabase->setEditText(strDatabaseName);
        dialog.chkIntegratedSecurity->setChecked(trusted);
        dialog.txtUserName->setText(userName);
        dialog.exec();
        strServerName = dialog.txtServer->text();
        strDatabaseName = dialog.cmbDatabase->currentText();
        trusted = dialog.chkIntegratedSecurity->isChecked();
        userName = dialog.txtUserName->text();
        typedLogin().password = trusted ? QString() : dialog.txtPassword->text();
    }
    win::writeFile(serverFilePath(), (strServerName + QLatin1Char(',') + strDatabaseName).toUtf8());
}

}  // namespace

QStringList serverCubeListStrings() {
    QStringList out;
    for (const char* provider : {"MSOLAP.3", "MSOLAP.2", "MSOLAP"})
        out << QStringLiteral("Provider=") + QLatin1String(provider) + QStringLiteral(";Persist Security Info=True;Data Source=") +
                   serverValue() + QStringLiteral(";Initial Catalog=") + databaseValue();
    return out;
}

QStringList serverPivotStrings() {
    return {QStringLiteral("Provider=MSOLAP.3;Persist Security Info=True;User ID=\"\";Safety Options=2;Data Source=") +
                serverValue() + QStringLiteral(";Initial Catalog=") + databaseValue() + QStringLiteral(";Location=") + serverValue(),
            QStringLiteral("Provider=MSOLAP.2;Persist Security Info=True;Data Source=") + serverValue() +
                QStringLiteral(";Initial Catalog=") + databaseValue(),
            QStringLiteral("OLEDB;Provider=MSOLAP;Persist Security Info=True;Data Source=") + serverValue() +
                QStringLiteral(";Initial Catalog=") + databaseValue() + QStringLiteral(";Safety Options=2")};
}

void subGetServerName() {
    try {
        const QString path = serverFilePath();
        if (!QFileInfo::exists(path)) {
            askServerAndWriteFile();
            return;
        }
        QString line;
        QFile file(path);
        const bool readable = file.open(QIODevice::ReadOnly);
        if (readable) {
            QTextStream in(&file);
            in.setEncoding(QStringConverter::Utf8);
            line = in.readLine();
        }
        const QStringList pieces = line.split(QLatin1Char(','));
        strServerName = pieces.value(0).trimmed();
        strDatabaseName = pieces.value(1).trimmed();
        if (readable && pieces.size() >= 2 && !strServerName.isEmpty() && !strDatabaseName.isEmpty()) return;
        // A file that names no server and database would end every start: say what is wrong
        // with it and ask again; OK writes a new file.
        win::MsgBox((readable ? phrase("LNGSERVERFILENAMESNOTHING") : phrase("LNGSERVERFILEUNREADABLE")).arg(QDir::toNativeSeparators(path)) +
                        QStringLiteral("\r\n") + phrase("LNGCHOOSESERVERAGAIN"),
                    win::vbExclamation, strAppTitle);
        askServerAndWriteFile();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subGetServerName"));
    }
}

bool subGetServerCubes() {
    QString problem;
    try {
        olap::Connection connection;
        const QStringList strings = serverCubeListStrings();
        for (int step = 0; step < strings.size(); ++step) {
            subLogStep(QStringLiteral("Trying to open connection ") + strings[step]);
            try {
                connection.Open(strings[step], typedLogin().user(), typedLogin().secret());
                break;
            } catch (const win::ProcessEnding&) {
                throw;
            } catch (...) {
                if (step + 1 == strings.size()) throw;
            }
        }
        for (const QString& name : connection.CubeDefs()) {
            if (dicCubes.Exists(name)) continue;
            dicCubes.Add(name, name);
        }
        // Each cube's folder, once the whole list is known: a folder of an older name form is
        // taken over only by the one cube it can belong to.
        for (const QString& name : dicCubes.Keys()) {
            const QString why = fncMakeCubeReportFolder(name);
            if (!why.isEmpty()) subLogStep(why);
        }
        resumeNext([&] { connection.Close(); });
        if (dicCubes.Count() > 0) return true;
        problem = phrase("LNGSERVERDATABASENOCUBES").arg(strDatabaseName, strServerName);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        problem = phrase("LNGSERVERCUBESUNREADABLE")
                      .arg(strDatabaseName, strServerName, ado::ConnectionString::redact(e.description()));
    } catch (const std::exception& e) {
        problem = phrase("LNGSERVERCUBESUNREADABLE")
                      .arg(strDatabaseName, strServerName, QString::fromLocal8Bit(e.what()));
    }
    win::MsgBox(problem + QStringLiteral("\r\n") + phrase("LNGCHOOSESERVERAGAIN"), win::vbExclamation, strAppTitle);
    return false;
}

void subChooseServerAgain() {
    try {
        askServerAndWriteFile();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subGetServerName"));
    }
}

// Cube files from this size on are read with a note on the window.
constexpr qint64 kLargeCubeBytes = 8 * 1024 * 1024;

namespace {

// Shows the note on the pivot table while a cube is read; the window's first fill waits for
// the binding, so its timer is held while the note is drawn.
void showReadingNote(owc::PivotTable* pivot, std::optional<owc::PivotTable::ReadingNote>& reading, const QString& text) {
    QTimer* firstFill = objMainForm && objMainForm->timGetData->isActive() ? objMainForm->timGetData : nullptr;
    if (firstFill) firstFill->stop();
    reading.emplace(pivot, text);
    if (firstFill) firstFill->start();
}

// Shows a plain message while the window's first fill waits (it would bind the tree's cube
// meanwhile); endsProgram adds that the program ends.
void cubeMessage(QString text, bool endsProgram) {
    QTimer* fill = objMainForm ? objMainForm->timGetData : nullptr;
    const bool filling = fill && fill->isActive();
    if (filling) fill->stop();
    if (endsProgram) text += QStringLiteral("\r\n\r\n") + strAppTitle + QStringLiteral(" will now shut down!");
    win::MsgBox(text, win::vbExclamation, strAppTitle);
    if (filling && !endsProgram) fill->start();
}

// The server's cube: read into memory when the pivot table takes it as its data member. A
// server that cannot be reached, has lost the cube or refuses the login now is an ordinary
// condition of a shared server: it is named in a plain message and the pivot table keeps the
// cube it shows; once the server answers again the next choice of a cube reads it.
bool bindServerPivot(owc::PivotTable* pivot, bool endsProgram) {
    const QStringList strings = serverPivotStrings();
    const QString providers[] = {QStringLiteral("Provider=MSOLAP.3"), QStringLiteral("Provider=MSOLAP.2"),
                                 QStringLiteral("Provider=MSOLAP")};
    std::optional<owc::PivotTable::ReadingNote> reading;
    const QString shownProvider = strProvider;
    auto failed = [&](const QString& why) {
        reading.reset();
        strProvider = shownProvider;
        damagedCubes.insert(strCurrentCubeName);
        cubeMessage(LNGSERVERCUBEFAILED + QStringLiteral("\r\n") + strCurrentCubeName + QStringLiteral(" (") + strServerName +
                        QStringLiteral(", ") + strDatabaseName + QStringLiteral(")\r\n\r\n") + ado::ConnectionString::redact(why),
                    endsProgram);
        return false;
    };
    try {
        if (strCurrentCubeName.isEmpty() && dicCubes.Count() > 0) strCurrentCubeName = dicCubes.KeyAt(0);
        showReadingNote(pivot, reading, QStringLiteral("Reading %1 from %2 ...").arg(strCurrentCubeName, strServerName));
        pivot->setLogin(typedLogin().user(), typedLogin().secret());
        for (int step = 0; step < strings.size(); ++step) {
            try {
                pivot->setConnectionString(strings[step]);
                strProvider = providers[step];
                break;
            } catch (const win::ProcessEnding&) {
                throw;
            } catch (...) {
                if (step + 1 == strings.size()) throw;
            }
        }
        subLogStep(QStringLiteral("Setting the data member to ") + strCurrentCubeName);
        pivot->setDataMember(strCurrentCubeName);
        reading.reset();
        pivot->ActiveView()->TitleBar()->setCaption(strAppTitle);
        pivot->setDisplayFieldList(true);
        return true;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        return failed(e.description());
    } catch (const std::exception& e) {
        return failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reading.reset();
        HL_HANDLE_ERROR(QStringLiteral("subBindPivotTable"));
        return false;
    }
}

// Binds the current cube; a cube file that cannot be opened is named in a plain message and
// the pivot table keeps the cube it shows. endsProgram: no other cube is left to show, the
// message says that the program ends.
bool bindPivotTable(owc::PivotTable* pivot, bool endsProgram) {
    if (blnServerMode) return bindServerPivot(pivot, endsProgram);
    QString cube;
    // The cube file as a connection-string value: quoted when the folder holds ";" or quotes.
    const QString source = ado::ConnectionString::quoteValue(strCubeFolder + QLatin1Char('/') + strCurrentCube);
    // The test connection stays open while the pivot table opens the same file, which then
    // shares the cube already read instead of reading it again.
    olap::Connection connection;
    // A large cube takes a moment to read (and a damaged one to be found so): the window
    // says meanwhile what it reads.
    const QFileInfo file(strCubeFolder + QLatin1Char('/') + strCurrentCube);
    std::optional<owc::PivotTable::ReadingNote> reading;
    if (file.size() >= kLargeCubeBytes)
        showReadingNote(pivot, reading, QStringLiteral("Reading %1 (%2 MB) ...")
                                            .arg(QDir::toNativeSeparators(file.filePath()), QString::number(file.size() / (1024 * 1024))));
    auto damaged = [&](const QString& why) {
        reading.reset();
        damagedCubes.insert(strCurrentCube.endsWith(QLatin1String(".cub")) ? strCurrentCube.chopped(4) : strCurrentCube);
        cubeMessage(phrase("LNGCUBEFILEUNREADABLE").arg(QDir::toNativeSeparators(file.absoluteFilePath())) + QStringLiteral("\r\n") + why,
                    endsProgram);
        return false;
    };
    try {
        connection.Open(QStringLiteral("provider=msolap;data source=") + source, QString(), QString());
        cube = connection.DefaultDatabase();
        strProvider = QStringLiteral("Provider=") + connection.Provider();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        return damaged(e.description());
    } catch (const std::exception& e) {
        return damaged(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // Nothing is bound for the data timer to fill: were it to fire while the report is
        // shown, its own error would end the program before the report is read.
        if (objMainForm) objMainForm->timGetData->stop();
        reading.reset();
        HL_HANDLE_ERROR(QStringLiteral("subBindPivotTable"));
        return false;
    }
    resumeNext([&] {
        pivot->setConnectionString(strProvider + QStringLiteral(";data source=") + source);
    });
    resumeNext([&] { pivot->setDataMember(cube); });
    resumeNext([&] { connection.Close(); });
    reading.reset();
    return true;
}

}  // namespace

bool subBindPivotTable(owc::PivotTable* pivot) { return bindPivotTable(pivot, false); }

void Main(const QString& commandLine) {
    if (!acquireInstanceLock()) return;
    // A file-size limit (a quota) makes a write fail with a message instead of ending the
    // program with everything on screen.
    ::signal(SIGXFSZ, SIG_IGN);
    subInstallSavedReports();
    int variant = 0;
    try {
        strAppTitle = QStringLiteral("Cubrano for Excel");
        resumeNext([] { subInitCommonControls(); });
        strCubeFolder = fncCubeFolderFromCommandLine(commandLine);
        const qint16 column = QFileInfo::exists(win::programFolder() + QStringLiteral("/MorvaneSettings"))
                                  ? fncGetMorvaneLanguage()
                                  : fncGetlocalLanguage();
        LoadLanguages(column);
        if (strCubeFolder.isEmpty()) strCubeFolder = fncGetLongAppPath();
        if (!QFileInfo(strCubeFolder).isDir()) strCubeFolder = fncGetLongAppPath();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Main"));
        return;
    }

    // The window follows the newest chart component that can be created.
    blnXPLayout = false;
    if (owc::canCreate(QStringLiteral("OWC11.ChartSpace"))) {
        variant = 11;
        blnXPLayout = true;
    } else if (owc::canCreate(QStringLiteral("OWC10.ChartSpace"))) {
        variant = 10;
        blnXPLayout = true;
    } else if (owc::canCreate(QStringLiteral("OWC.Chart"))) {
        variant = 9;
    }

    try {
        dicCubes = fncCreateDic<QString>();
        // The cubes are keyed as their source keeps them apart: the file system and the
        // server compare names exactly, so must the list.
        dicCubes.setCompareMode(Dictionary<QString>::BinaryCompare);
        subGetCubeFileNames();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Main"));
        return;
    }
    if (dicCubes.Count() == 0) {
        subGetServerName();
        if (!strServerName.isEmpty()) {
            blnServerMode = true;
            // A server database that cannot give its cubes is chosen again instead of
            // ending every start.
            while (!subGetServerCubes()) subChooseServerAgain();
        }
    }
    if (dicCubes.Count() == 0) {
        // Nothing to bind: say where no cube was found instead of failing on an empty name.
        win::MsgBox(phrase("LNGNOCUBEFILE") + QStringLiteral("\r\n") + strCubeFolder + QStringLiteral("\r\n\r\n") +
                        phrase("LNGSHUTTINGDOWN").arg(strAppTitle),
                    win::vbCritical, strAppTitle);
        subEndProgram();
        return;
    }

    bool shown = false;
    resumeNext([&] {
        if (variant == 0) return;
        objMainForm = new frmStats(variant);
        objMainForm->show();
        shown = true;
    });
    if (!shown) {
        const int answer = win::MsgBox(
            phrase("LNGOWCMISSING"),
            win::vbYesNo | win::vbQuestion, strAppTitle);
        if (answer == win::vbYes) {
            resumeNext([] { subOpenURL(owcDownloadAddress(), false); });
        } else {
            win::MsgBox(phrase("LNGSHUTTINGDOWN").arg(strAppTitle), win::vbInformation, strAppTitle);
        }
        subEndProgram();
        return;
    }

    // The first cube that opens is shown; each damaged one before it is named once.
    for (int i = 0; i < dicCubes.Count(); ++i) {
        strCurrentCube = dicCubes.KeyAt(i) + (blnServerMode ? QString() : QStringLiteral(".cub"));
        // a server cube is bound by its name: the next one when the one before cannot be read
        if (blnServerMode) strCurrentCubeName = dicCubes.KeyAt(i);
        if (bindPivotTable(objMainForm->pivReports, i + 1 == dicCubes.Count())) return;
    }
    subEndProgram();
}

}  // namespace hl::cv
