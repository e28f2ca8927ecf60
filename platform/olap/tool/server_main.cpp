// olap-server: shares cube files through a database of the PostgreSQL server.
//
//   olap-server publish FILE.cub CONNECTION [CUBE]
//       copies the cube file into the database, under the cube's own name or CUBE; a cube of
//       that name is replaced once the copy is complete (viewers reading it meanwhile see the
//       old one). Creates the schema olap when the database has none.
//   olap-server list CONNECTION
//       the database's cubes in catalog order: name, schema and time of publication (UTC)
//   olap-server drop CONNECTION CUBE
//       removes a cube from the database
//
// CONNECTION names the server and database as the viewer does:
//   "Data Source=host[:port];Initial Catalog=database[;User ID=user]"
// Without User ID the operating-system user's login is used. A password may stand in the
// string (Password=...), but is better kept out of the command line in ~/.pgpass or PGPASSWORD.
#include "platform/vb/error.h"
#include "platform/olap/server.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

int usage(QTextStream& err) {
    err << "usage: olap-server publish FILE.cub CONNECTION [CUBE]\n"
           "       olap-server list CONNECTION\n"
           "       olap-server drop CONNECTION CUBE\n"
           "CONNECTION: \"Data Source=host[:port];Initial Catalog=database[;User ID=user]\"\n";
    return 2;
}

// A name on one line of the list, whatever it holds.
QString oneLine(QString s) {
    for (QChar& c : s)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) return usage(err);
    const QString command = args[1];
    try {
        if (command == QLatin1String("publish")) {
            if (args.size() != 4 && args.size() != 5) return usage(err);
            const QString name = olap::publishCube(args[2], args[3], args.size() == 5 ? args[4] : QString());
            out << "Published cube " << name << "\n";
            return 0;
        }
        if (command == QLatin1String("list")) {
            if (args.size() != 3) return usage(err);
            for (const olap::PublishedCube& c : olap::listCubes(args[2]))
                out << oneLine(c.name) << "\t" << c.schema << "\t" << c.published.toString(Qt::ISODate) << "\n";
            return 0;
        }
        if (command == QLatin1String("drop")) {
            if (args.size() != 4) return usage(err);
            olap::dropCube(args[2], args[3]);
            out << "Dropped cube " << args[3] << "\n";
            return 0;
        }
        return usage(err);
    } catch (const vb::Error& e) {
        out.flush();
        err << "olap-server: " << e.description() << "\n";
        return 1;
    }
}
