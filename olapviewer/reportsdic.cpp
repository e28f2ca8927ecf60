#include "olapviewer/reportsdic.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "olapviewer/viewer.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hl::cv {

cReportsDic::cReportsDic() : dicViews(fncCreateDic<ReportPtr>()) {}

namespace {

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path)) throw vb::Error(vb::err::PathFileAccess, QStringLiteral("Path/File access error: ") + path);
}

}  // namespace

void cReportsDic::GetReports() {
    const QString shownCube = strCurrentCubeName;
    try {
        const QString reportFolder = fncReportFolder();
        const int cubes = dicCubes.Count();
        for (int c = 0; c < cubes; ++c) {
            const QString cube = dicCubes.KeyAt(c);
            // A single cube also owns the reports lying directly in the report folder.
            const int passes = cubes == 1 ? 2 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                strCurrentCubeName = cube;
                subLogStep(QStringLiteral("Reading .cub files from ") + strCubeFolder);
                const bool ownFolder = cubes > 1 || pass == 1;
                const QString folder = ownFolder ? reportFolder + QLatin1Char('/') + cube : reportFolder;
                makeFolder(folder);
                const QFileInfoList files =
                    QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
                for (const QFileInfo& file : files) {
                    if (!file.fileName().endsWith(QStringLiteral(".txt"), Qt::CaseSensitive)) continue;
                    auto report = std::make_shared<cOLAPReport>();
                    try {
                        report->ReadReport(file);
                    } catch (const vb::Error& e) {
                        win::MsgBox(QStringLiteral("The report file %1 cannot be read and is left out:\r\n%2")
                                        .arg(QDir::toNativeSeparators(file.filePath()), e.description()),
                                    win::vbExclamation, strAppTitle);
                        continue;
                    }
                    if (dicViews.Exists(report->Key())) {
                        const ReportPtr& first = dicViews.Item(report->Key());
                        win::MsgBox(QStringLiteral("The report file %1 is left out: the report \"%2\" of the cube %3 was "
                                                   "already read from %4.")
                                        .arg(QDir::toNativeSeparators(file.filePath()), first->ViewName, first->CubeName,
                                             QDir::toNativeSeparators(first->FilePath)),
                                    win::vbExclamation, strAppTitle);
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
}

void cReportsDic::RemoveReport(const QString& strCubeName, const QString& strViewName) {
    const QString key = strCubeName + QLatin1Char('-') + strViewName;
    QString path = fncReportFolder() + QLatin1Char('/') + strCubeName + QLatin1Char('/') + strViewName + QStringLiteral(".txt");
    if (dicViews.Exists(key)) {
        if (!dicViews.Item(key)->FilePath.isEmpty()) path = dicViews.Item(key)->FilePath;
        dicViews.Remove(key);
    }
    QFile file(path);
    QString problem;
    if (!file.exists()) {
        problem = QStringLiteral("File not found");
    } else {
        // Read-only files go too.
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        if (!file.remove()) problem = file.errorString();
    }
    if (!problem.isEmpty())
        win::MsgBox(QStringLiteral("Failed to remove selected report!\r\n") + problem, win::vbCritical, strAppTitle);
}

}  // namespace hl::cv
