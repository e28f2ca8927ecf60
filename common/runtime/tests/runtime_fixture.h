/*
 * Provides shared helpers and the RuntimeTest fixture for the runtime tests. The helpers build
 * phrase tables in the embedded tab-separated format. The fixture resets error state, program
 * profile, end procedure, mail host and phrase variables before each test, and restores profile,
 * mail host and error state after it, so that no test leaks state into the next.
 */
#pragma once
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "tests/support/seams.h"

#include <QStringList>
#include <gtest/gtest.h>

// A table in the embedded format: UTF-16LE with byte-order mark, CRLF after every row.
inline QByteArray utf16Table(const QStringList& rows, bool finalCrlf = true, bool bom = true) {
    QString text = rows.join(QStringLiteral("\r\n"));
    if (finalCrlf) text += QStringLiteral("\r\n");
    if (bom) text.prepend(QChar(0xFEFF));
    // Copies the UTF-16 code units as raw bytes, two per unit, in the host's byte order.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A row of 17 cells: key, then the 16 language columns (English in column 4).
inline QString row(const QString& key, const QString& english, const QMap<int, QString>& others = {}) {
    QStringList cells{key};
    // Column 4 takes english; every other column takes its entry from others, or empty text. So
    // row("K", "E") gives K, three empty cells, E, then twelve empty cells: 17 cells joined by 16
    // tabs.
    for (int c = 1; c <= 16; ++c) cells << (c == 4 ? english : others.value(c));
    return cells.join(QLatin1Char('\t'));
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::resetErrorState();
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        hl::setEndProcedure(nullptr);
        hl::setErrorMailHost(nullptr);
        hl::clearPhraseVariables(hl::mainPhraseKeys());
    }
    void TearDown() override {
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        hl::setErrorMailHost(nullptr);
        hl::resetErrorState();
    }
    // Records the dialogs and shell calls made during the test and replays scripted dialog answers
    // in order.
    hltest::Sandbox box;
};
