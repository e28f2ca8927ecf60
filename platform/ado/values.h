#pragma once
// Field values: what a field of each type holds, and how an assigned value becomes one.
//   integers (adTinyInt .. adBigInt)   qint32, or qint64 for adBigInt
//   adSingle, adDouble                 double
//   adCurrency                         double with four decimals at most
//   adNumeric, adDecimal               double
//   adDate, adDBTimeStamp, adDBTime    QDateTime (local, no time zone)
//   adDBDate                           QDateTime at midnight
//   adBoolean                          bool
//   texts                              QString
//   binaries                           QByteArray
//   adVariant                          as given
// and Null (vb::Null()) for a field without value.
#include "platform/ado/constants.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

namespace ado::detail {

bool isTextType(DataTypeEnum t);
bool isLongType(DataTypeEnum t);      // memo and long binary
bool isIntegerType(DataTypeEnum t);
bool isDateType(DataTypeEnum t);
bool isBinaryType(DataTypeEnum t);
bool isFixedType(DataTypeEnum t);
int defaultSize(DataTypeEnum t);      // DefinedSize of a field of that type without size

// The value a field of the type holds for a value read from a database or a file.
// Values that cannot be read as the type stay as they are, so no data is lost.
QVariant fromStorage(const QVariant& raw, DataTypeEnum type);
// An assigned value converted to the field's type; throws vb::Error (DataConversion) naming the
// field when it cannot be.
QVariant coerce(const QVariant& value, DataTypeEnum type, const QString& fieldName);

// A type for a column declared with the given type name (the file database's declared types).
DataTypeEnum typeFromDeclaration(const QString& declared, int* size, int* precision, int* scale);
// The value a 4-byte number holds, as the shortest decimal that reads back as it.
double singlePrecision(double d);
// Text of a date and time as read back from the file database (also numeric day numbers).
QDateTime parseStoredDate(const QVariant& v, bool* ok);
// The wall time a local date and time is stored with: its own, but midnight for the first
// instant of a day that begins later (a day the clocks skip midnight), so that a date is
// stored as its date in every zone and reads back as the same instant.
QTime storedTime(const QDateTime& dt);

// fromStorage for the rows of one read. A local date and time is costly to make (the time
// zone's rules are looked up each time) and a column of dates holds few distinct ones, so the
// dates stored as "yyyy-MM-dd HH:mm:ss" are made once per read and handed out again: the
// values are those that fromStorage gives. Keep one reader per read, not longer, so that a
// change of the time zone between reads is seen.
class StoredValueReader {
public:
    // The first date of a read takes up a change of the local time zone since the last read
    // (a read without dates, a count or a change, does not look at the zone at all).
    QVariant fromStorage(const QVariant& raw, DataTypeEnum type);

private:
    QHash<qint64, QDateTime> m_dates;  // by the stored text's fields
    bool m_zoneFollowed = false;
};

}  // namespace ado::detail
