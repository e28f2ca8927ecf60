#pragma once
// The generated reports database the cube benchmarks build their local cube from: three lists
// with categories, 200 persons in 10 departments, five years of reports, 5,000 subjects; and the
// cube's CREATE and INSERT texts over it.
#include <QString>

#include <vector>

namespace hltest::benchcube {

extern const char* const kCreate;    // the cube's CREATE CUBE text
extern const char* const kColumns;   // the SELECT's non-measure columns
extern const char* const kMeasures;  // the SELECT's measure columns
extern const char* const kFrom;      // the SELECT's FROM and WHERE

// The cube's INSERT INTO ... SELECT over the reports database.
QString insertText();

// Writes a new reports database of `rows` reports at `path` (the same rows for the same count);
// ends the program on a failure. The reports are at midnight, or with timesOfDay at times
// between 07:00 and 18:45 in steps of 15 minutes, as booked appointments are.
void generate(const QString& path, int rows, bool timesOfDay = false);

// The middle value of a run of timings.
double median(std::vector<double> v);

}  // namespace hltest::benchcube
