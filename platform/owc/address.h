#pragma once
// Cell addresses of the spreadsheet: "A1", "$B$3", "a2:g199", whole columns "D:J" or "C",
// whole rows "1:1999". Rows and columns count from 1.
#include <QString>
#include <optional>

namespace owc {

inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxColumns = 702;  // A to ZZ

struct Area {
    int row1 = 1;
    int col1 = 1;
    int row2 = 1;
    int col2 = 1;

    int rows() const { return row2 - row1 + 1; }
    int columns() const { return col2 - col1 + 1; }
    bool contains(int row, int col) const { return row >= row1 && row <= row2 && col >= col1 && col <= col2; }
    bool isSingleCell() const { return row1 == row2 && col1 == col2; }
    bool operator==(const Area&) const = default;
};

// nullopt for text that is no address (or lies outside the sheet).
std::optional<Area> parseAddress(const QString& address);
// "A", "Z", "AA"; empty for 0 or less.
QString columnLetters(int column);
// 0 for text that is not a column name.
int columnNumber(const QString& letters);
// "$A$5" for one cell, "$A$2:$C$4" for a block; whole rows and columns as "$1:$1", "$D:$J".
QString absoluteAddress(const Area& area);
// The same without "$".
QString relativeAddress(const Area& area);

}  // namespace owc
