#include "olapviewer/reportsdic.h"
#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "olapviewer/viewer.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <dirent.h>

namespace hl::cv {

namespace {

// The form under which report keys compare: the report's name without regard to letter case,
// its cube's name exactly, as the cube list keeps cubes apart ("Reise-Plan" and "Reiſe-Plan"
// are two cubes' reports). A key whose cube is given in another letter case stands for the
// one listed cube of that name; a key whose cube is not listed, or could be either of two,
// compares wholly without case.
QString reportKeyForm(const QString& key) {
    QString exact, folded;
    int foldedCount = 0;
    for (const QString& name : dicCubes.Keys()) {
        if (key.size() <= name.size() || key.at(name.size()) != QLatin1Char('-')) continue;
        if (key.startsWith(name)) {
            if (name.size() > exact.size() || exact.isNull()) exact = name;
        } else if (key.left(name.size()).toUpper() == name.toUpper()) {
            if (folded.isNull() || name.size() > folded.size()) {
                folded = name;
                foldedCount = 1;
            } else if (name.size() == folded.size()) {
                ++foldedCount;
            }
        }
    }
    const QString cube = !exact.isNull() ? exact : foldedCount == 1 ? folded : QString();
    if (cube.isNull()) return key.toUpper();
    return cube + QChar(0) + key.mid(cube.size() + 1).toUpper();
}

}  // namespace

cReportsDic::cReportsDic() : dicViews(fncCreateDic<ReportPtr>()) { dicViews.setKeyForm(reportKeyForm); }

namespace {

// The report files warned about in this run: each is named once, not at every fill.
QSet<QString>& warnedFiles() {
    static QSet<QString> files;
    return files;
}

bool isUtf8(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is no UTF-8 either.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    Q_UNUSED(text);
    return !utf8.hasError();
}

// A file name as bytes, readable: valid UTF-8 as it is, every other byte as \xNN.
QString shownName(const QByteArray& name) {
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        // the longest valid UTF-8 sequence (1 to 4 bytes) at i
        qsizetype length = 0;
        for (qsizetype l = 1; l <= 4 && i + l <= name.size(); ++l)
            if (isUtf8(name.mid(i, l))) {
                length = l;
                break;
            }
        if (length > 0) {
            out += QString::fromUtf8(name.mid(i, length));
            i += length;
        } else {
            out += QString::asprintf("\\x%02X", static_cast<unsigned char>(name.at(i)));
            ++i;
        }
    }
    return out;
}

struct Listing {
    QFileInfoList reports;  // the ".txt" files, by name without regard to letter case
    QStringList badNames;   // ".txt" files whose name is no UTF-8, as shown to the user
};

// The report files of a folder. Names are read as the file system holds them, so a name that
// is no UTF-8 (a file copied from an old system) is found and named instead of passed over.
Listing listReportFiles(const QString& folder) {
    Listing out;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(".txt")) continue;
        if (!isUtf8(name)) {
            out.badNames << folder + QLatin1Char('/') + shownName(name);
            continue;
        }
        const QFileInfo file(folder + QLatin1Char('/') + QString::fromUtf8(name));
        if (file.isFile()) out.reports << file;
    }
    ::closedir(dir);
    std::sort(out.reports.begin(), out.reports.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    out.badNames.sort(Qt::CaseInsensitive);
    return out;
}

}  // namespace

void resetReportWarnings() { warnedFiles().clear(); }

void cReportsDic::GetReports() {
    const QString shownCube = strCurrentCubeName;
    QStringList warnings;
    auto warn = [&warnings](const QString& file, const QString& text) {
        if (warnedFiles().contains(file)) return;
        warnedFiles().insert(file);
        warnings << text;
    };
    try {
        const QString reportFolder = fncReportFolder();
        const int cubes = dicCubes.Count();
        for (int c = 0; c < cubes; ++c) {
            const QString cube = dicCubes.KeyAt(c);
            strCurrentCubeName = cube;
            subLogStep(QStringLiteral("Reading .cub files from ") + strCubeFolder);
            // A folder that cannot be made (a read-only cube folder) holds no reports; saving
            // says why.
            const QString why = fncMakeCubeReportFolder(cube);
            if (!why.isEmpty()) subLogStep(why);
            // A single cube also owns the reports lying directly in the report folder. A cube
            // reads every folder of its name in any letter case.
            QStringList folders = fncCubeReportFolders(cube);
            if (cubes == 1) folders.prepend(reportFolder);
            for (const QString& folder : std::as_const(folders)) {
                const Listing listing = listReportFiles(folder);
                for (const QString& bad : listing.badNames)
                    warn(bad, phrase("LNGREPORTFILEBADNAME")
                                  .arg(QDir::toNativeSeparators(bad)));
                for (const QFileInfo& file : listing.reports) {
                    auto report = std::make_shared<cOLAPReport>();
                    try {
                        report->ReadReport(file);
                    } catch (const vb::Error& e) {
                        warn(file.filePath(), phrase("LNGREPORTFILEUNREADABLE").arg(QDir::toNativeSeparators(file.filePath())) +
                                                  QStringLiteral("\r\n") + e.description());
                        continue;
                    }
                    if (dicViews.Exists(report->Key())) {
                        const ReportPtr& first = dicViews.Item(report->Key());
                        warn(file.filePath(),
                             phrase("LNGREPORTFILETWICE")
                                 .arg(QDir::toNativeSeparators(file.filePath()), first->ViewName, first->CubeName,
                                      QDir::toNativeSeparators(first->FilePath)));
                        continue;
                    }
                    dicViews.Add(report->Key(), report);
                }
            }
        }
    } catch (...) {
        strCurrentCubeName = shownCube;
        HL_HANDLE_ERROR(QStringLiteral("cReportsDic.GetReports"));
        return;
    }
    strCurrentCubeName = shownCube;
    // Every file new to this run in one message.
    if (!warnings.isEmpty()) win::MsgBox(warnings.join(QStringLiteral("\r\n\r\n")), win::vbExclamation, strAppTitle);
}

void cReportsDic::RemoveReport(const QString& strCubeName, const QString& strViewName) {
    const QString key = strCubeName + QLatin1Char('-') + strViewName;
    QString path = fncCubeReportFolder(strCubeName) + QLatin1Char('/') + strViewName + QStringLiteral(".txt");
    if (dicViews.Exists(key)) {
        if (!dicViews.Item(key)->FilePath.isEmpty()) path = dicViews.Item(key)->FilePath;
        dicViews.Remove(key);
    }
    QFile file(path);
    QString problem;
    if (!file.exists()) {
        problem = phrase("LNGFILEGONE");
    } else {
        // Read-only files go too.
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        if (!file.remove()) problem = file.errorString();
    }
    if (!problem.isEmpty())
        win::MsgBox(phrase("LNGREMOVEREPORTFAILED") + QStringLiteral("\r\n") + problem, win::vbCritical, strAppTitle);
}

}  // namespace hl::cv
