/*
 * Turns the keywords of HORALIND_TEST_PG into the connection string of a given database on that
 * server; the database always comes from the caller, never from dbname.
 */
#include "tests/support/testserver.h"

#include <QStringList>

namespace hltest {

bool testServerConfigured() { return !qEnvironmentVariableIsEmpty("HORALIND_TEST_PG"); }

QHash<QString, QString> testServerKeywords() {
    QHash<QString, QString> kw;
    for (const QString& part : qEnvironmentVariable("HORALIND_TEST_PG").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // Only the first "=" splits, so "password=a=b" gives "a=b"; a part without a key or
        // without "=" is dropped, and a repeated key keeps its last value.
        if (eq > 0) kw.insert(part.left(eq).toLower(), part.mid(eq + 1));
    }
    return kw;
}

QString testServerConnectionString(const QString& database) {
    const auto kw = testServerKeywords();
    QString source = kw.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    // "host=db port=5433" gives the Data Source "db,5433".
    if (kw.contains(QStringLiteral("port"))) source += QLatin1Char(',') + kw.value(QStringLiteral("port"));
    return QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;Password=%1;User ID=%2;Data Source=%3;Initial Catalog=%4")
        .arg(kw.value(QStringLiteral("password")), kw.value(QStringLiteral("user"), QStringLiteral("postgres")), source, database);
}

}  // namespace hltest
