#pragma once
// A text as the reader of a page, a JSON text or an address reads it: its escapes and
// character references turned into the characters they stand for, each character with the
// span of the text it came from. The redaction of shown texts searches these readings, so
// a secret written in any of these forms is found as it would be read.
//
// One reading takes, wherever they stand and in any mixture:
//  - HTML named references: every name of the HTML standard (its table, generated from
//    Python's html.entities at build time), with ";" or, for the names the standard reads
//    without it, also without; the longest name wins, as in a browser;
//  - HTML numeric references, decimal and hexadecimal, with or without ";" (128 to 159 as
//    Windows-1252 reads them, as a browser does);
//  - backslash escapes: \uXXXX (surrogate pairs as two), \u{X...}, \UXXXXXXXX, \x{X...},
//    \xHH and three octal digits (bytes), and \" \\ \/ \' \b \f \n \r \t;
//  - percent escapes: %XX (bytes) and %uXXXX.
// Runs of byte escapes are read as UTF-8 where they form it, else each byte as Latin-1; or,
// as the other reading, each byte as Latin-1 always. A form written within another (&amp;#220;,
// %26%23220%3B, \\u00dc) reads whole after as many readings as it has layers.
#include <QString>
#include <QStringView>

#include <cstddef>
#include <span>
#include <vector>

namespace hl {

struct EscapeReading {
    QString text;
    // For each character of text (each UTF-16 unit), the span [from, to) of the original
    // text it stands for.
    std::vector<qsizetype> from, to;
};

// Reads the escapes of s once; false (and out untouched) when it holds none. bytesAsUtf8:
// runs of byte escapes read as UTF-8 where they form it (else as Latin-1 characters).
bool fncReadEscapes(QStringView s, bool bytesAsUtf8, EscapeReading& out);

// The spans [from, to) of s covered by runs of at least minRun escapes or references next
// to each other that a reading does not read (unknown names, malformed numbers, forms of
// other languages such as quoted-printable =XX or %uXXXX left over).
std::vector<std::pair<qsizetype, qsizetype>> fncUnreadEscapeRuns(QStringView s, qsizetype minRun);

// One named reference of HTML: its name (with its ";" where it has one) and the one or two
// characters it stands for (second 0 when one).
struct HtmlNamedReference {
    const char* name;
    char32_t first, second;
};
// Every named reference of the HTML standard, sorted by name.
std::span<const HtmlNamedReference> fncHtmlNamedReferences();

}  // namespace hl
