#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "platform/win/process.h"
#include "common/runtime/program.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace hl {

PhraseCollection colPhrases;

namespace {
// The column the program's own table was last read in; 0 before.
qint16 g_column = 0;

struct MessageTable {
    QHash<QString, QStringList> rows;  // by key: the 17 cells
    QStringList keys;
};

const MessageTable& messageTable() {
    static const MessageTable table = [] {
        MessageTable t;
        const QByteArray bytes = embeddedPhraseTable(QStringLiteral(":/phrases/messages"));
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        for (const QString& row : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            QStringList cells = row.split(QLatin1Char('\t'));
            if (cells.size() != 17) continue;
            for (QString& c : cells) c.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
            t.keys << cells[0];
            t.rows.insert(cells[0], cells);
        }
        return t;
    }();
    return table;
}
}  // namespace

QString phraseIn(const char* key, qint16 column) {
    const QString k = QLatin1String(key);
    const auto it = messageTable().rows.constFind(k);
    if (it == messageTable().rows.constEnd()) return k;
    const QString text = it->value(column);
    return text.isEmpty() || column < 1 || column > 16 ? it->value(4) : text;
}

QString phrase(const char* key) {
    qint16 column = g_column;
    if (column < 1) {
        try {
            column = languageColumn();
        } catch (...) {
            column = 4;
        }
    }
    return phraseIn(key, column);
}

QStringList messagePhraseKeys() { return messageTable().keys; }

void PhraseCollection::Add(const cPhrase& phrase) {
    const QString k = phrase.LangConstant.toUpper();
    if (m_items.contains(k))
        throw vb::Error(vb::err::DuplicateKey, QStringLiteral("This key is already associated with an element of this collection: ") +
                                                    phrase.LangConstant);
    m_items.insert(k, phrase);
    m_order << phrase.LangConstant;
}

const cPhrase& PhraseCollection::Item(const QString& key) const {
    auto it = m_items.constFind(key.toUpper());
    if (it == m_items.constEnd())
        throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument: no phrase ") + key);
    return *it;
}

bool PhraseCollection::Exists(const QString& key) const { return m_items.contains(key.toUpper()); }

void PhraseCollection::clear() {
    m_items.clear();
    m_order.clear();
}

qint16 columnForLocale(quint32 lcid) {
    struct Row {
        qint16 column;
        std::initializer_list<quint32> ids;
    };
    static const Row rows[] = {
        {1, {1029}},
        {2, {1030}},
        {3, {1043, 2067}},
        {5, {1035}},
        {6, {1036, 2060, 3084, 5132, 4108}},
        {7, {1031, 3079, 5127, 4103, 2055}},
        {8, {1032}},
        {9, {1040, 2064}},
        {10, {1044}},
        {11, {2070}},
        {12, {1060}},
        {13, {3082, 1034, 11274, 16394, 13322, 9226, 5130, 7178, 12298, 4106, 18442, 2058, 19466, 6154, 10250, 20490,
              15370, 17418, 14346, 8202}},
        {14, {1053}},
        {15, {1055}},
    };
    for (const Row& r : rows)
        for (quint32 id : r.ids) {
            if (id != lcid) continue;
            if (id == 3082 && !program().spanishModernSort) continue;
            return r.column;
        }
    return 4;
}

qint16 languageColumn() {
    // The languages the user asked for in their order (LANGUAGE, then the messages locale): the
    // first the table has a column for, or English where one of them is English.
    for (const QString& name : win::languageNames()) {
        const qint16 column = columnForLocale(win::lcidFromPosixName(name));
        if (column != 4 || name.startsWith(QLatin1String("en"))) return column;
    }
    return 4;
}

qint16 fncGetlocalLanguage() {
    try {
        return languageColumn();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncGetlocalLanguage"));
        return 0;
    }
}

QString fncRemoveApostrophes(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char('\''));
    return t;
}

QByteArray embeddedPhraseTable(const QString& resourcePath) {
    QFile f(resourcePath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

namespace {
// Qt's older catalogues (only "qt_" for some languages) name the standard buttons' texts under
// the button box, where Qt now asks the platform theme for them.
class QtCatalogue : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QPlatformTheme") == 0)
            text = QTranslator::translate("QDialogButtonBox", source, disambiguation, n);
        return text;
    }
};
}  // namespace

void installQtTranslations(qint16 column) {
    // Qt's names of the table's languages, by column (Portuguese is the one of Portugal).
    static const char* const languages[] = {"", "cs", "da", "nl", "en", "fi", "fr", "de", "el",
                                            "it", "nb", "pt_PT", "sl", "es", "sv", "tr", "ru"};
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (column < 1 || column > 16 || !QCoreApplication::instance()) return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QtCatalogue>();
    // Newer languages come as "qtbase_", older ones only as the whole "qt_" catalogue.
    const auto load = [&](const QString& language) {
        return translator->load(QStringLiteral("qtbase_") + language, folder) ||
               translator->load(QStringLiteral("qt_") + language, folder);
    };
    bool loaded = false;
    if (column != 4) {
        loaded = load(QLatin1String(languages[column]));
    } else {
        // English is also the table's answer for a language it has no column for (Polish):
        // Qt's own texts still speak the first language the user asked for that Qt has a
        // catalogue for ("pl_PL" finds qtbase_pl), until English comes in the list.
        for (const QString& name : win::languageNames()) {
            const QString language = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
            if (language.isEmpty() || language.startsWith(QLatin1String("en")) || language == QLatin1String("C") ||
                language == QLatin1String("POSIX") || (loaded = load(language)))
                break;
        }
    }
    if (!loaded) return;
    if (QCoreApplication::installTranslator(translator.get())) installed = translator.release();
}

void subReadPhrases(qint16 column, bool ansi) {
    subLogStep(QStringLiteral("Reading language phrases from resource file"));
    installQtTranslations(column);
    const QByteArray table = embeddedPhraseTable(program().phraseResource);
    if (table.isEmpty()) {
        colPhrases.clear();
        subHandleError(QStringLiteral("The program holds no phrase table (%1)").arg(program().phraseResource),
                       vb::err::FileNotFound, 0, QStringLiteral("subReadPhrases"));
        return;
    }
    subReadPhrasesFrom(table, column, ansi);
}

void subReadPhrasesFrom(const QByteArray& table, qint16 column, bool ansi) {
    QString text;
    if (ansi) {
        text = QString::fromLocal8Bit(table);
    } else {
        // UTF-16 little-endian; an odd trailing byte is not part of any character.
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(table.constData()), table.size() / 2);
    }
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    colPhrases.clear();
    g_column = column;
    const QStringList rows = text.split(QStringLiteral("\r\n"));
    QString lastText;
    // The piece after the last CRLF is not a row.
    for (qsizetype r = 0; r + 1 < rows.size(); ++r) {
        QStringList cells;
        try {
            cells = rows.at(r).split(QLatin1Char('\t'));
            if (column < 0 || column >= cells.size())
                throw vb::Error(vb::err::SubscriptOutOfRange,
                                QStringLiteral("Subscript out of range: the row has %1 cells, column %2 was asked for")
                                    .arg(cells.size())
                                    .arg(column));
            QString phrase = cells.at(column);
            if (phrase.isEmpty()) phrase = cells.value(program().fallbackColumn);
            lastText = phrase;
            cPhrase p;
            p.LangConstant = cells.at(0);
            if (p.LangConstant.startsWith(QChar(0xFEFF))) p.LangConstant.remove(0, 1);
            // A cell marks a line break inside a phrase with the two characters \n.
            p.LangPhrase = fncRemoveApostrophes(phrase).replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
            colPhrases.Add(p);
        } catch (const win::ProcessEnding&) {
            throw;
        } catch (...) {
            win::MsgBox(lastText + QStringLiteral("\r\n") + cells.value(0) + QStringLiteral("\r\nLINE - ") +
                            QString::number(r + 1),
                        win::vbOKOnly);
            HL_HANDLE_ERROR(QStringLiteral("subReadPhrases"));
            return;
        }
    }
}

}  // namespace hl
