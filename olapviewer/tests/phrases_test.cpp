// The viewer's phrase table: its keys in every language, the English texts the windows and
// messages show, and the translation of a dialog whose captions are phrase keys.
#include "olapviewer/tests/fixture.h"

#include "common/runtime/languages.h"
#include "common/runtime/program.h"
#include "olapviewer/phrases.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

using namespace hl;
using cvtest::ViewerTest;

namespace {

// Fixture that, after the base setup, makes the cube viewer the running program, so the phrase
// loading in each test uses that program's profile.
class ViewerPhrases : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        // The base SetUp runs first, so this program choice is applied on top of the base
        // fixture's state and not overwritten by it.
        setProgram(profileFor(Deliverable::CubeViewer));
    }
};

TEST_F(ViewerPhrases, EveryVariableHasATextInEveryLanguage) {
    // Columns 1 to 16 are the table's language columns, and each one is loaded in turn.
    for (qint16 column = 1; column <= 16; ++column) {
        cv::LoadLanguages(column);
        // The key count must be 46 in every column; ASSERT stops at the first column that differs,
        // before its keys are checked one by one.
        ASSERT_EQ(cv::phraseKeys().size(), 46u);
        for (const auto& [key, variable] : cv::phraseKeys()) EXPECT_FALSE(variable->isEmpty()) << key << " column " << column;
        // These six phrases are not phrase variables; they live in the colPhrases collection and
        // are looked up by key.
        for (const char* key : {"LNGNAMEWILLREPLACEEXISTINGREPORT", "LNGDESCRIPTION", "LNGUSEHTMLORPLAINTEXT",
                                "LNGREPORTTYPE", "LNGREPORTCATEGORY", "LNGREPORTNAME"})
            EXPECT_FALSE(colPhrases.Item(QLatin1String(key)).LangPhrase.isEmpty()) << key << " column " << column;
    }
    // Loading all sixteen columns must not have raised any prompt; on failure the prompts are
    // printed joined by newlines.
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

TEST_F(ViewerPhrases, TheEnglishTexts) {
    // Column 4 is the English column, the same column that table() fills.
    cv::LoadLanguages(4);
    // Each pair holds the address of a phrase variable and its expected text, and the test
    // compares the value the variable holds after loading. Texts are compared character for
    // character, so the spacing and spelling here must match the table exactly.
    const std::pair<const QString*, const char*> variables[] = {
        {&cv::LNGANALYSISSERVICES, "Please give the name of the MS Analysis Services server you wish to connect to"},
        {&cv::LNGBOTH, "Both"},
        {&LNGCANCEL, "Cancel"},
        {&LNGERRTHISERROR, "This error has occured:"},
        {&cv::LNGFAILEDTOGETREPORT, "Failed to get selected report"},
        {&cv::LNGIMAGESIZE, "Size of exported image"},
        {&LNGINTEGRATEDSECURITY, "Use trusted connection  - recommended"},
        {&LNGO2KNEEDED, "You need Outlook 2000 or later to run this application."},
        {&cv::LNGREMOVEREPORT, "Remove report"},
        {&cv::LNGSAVEPICTURE, "Save picture"},
        {&LNGSUBROUTINE, "Sub routine"},
        {&cv::LNGWIDTH, "Width"},
    };
    for (const auto& [variable, text] : variables) EXPECT_EQ(*variable, QString::fromUtf8(text));
    const std::pair<const char*, const char*> collection[] = {
        {"LNGNAMEWILLREPLACEEXISTINGREPORT", "Saving with this report name will replace an existing report"},
        {"LNGDESCRIPTION", "Description"},
        {"LNGUSEHTMLORPLAINTEXT", "Use html or plain text to describe this report"},
        {"LNGREPORTTYPE", "Report type"},
        {"LNGREPORTCATEGORY", "Report category"},
        {"LNGREPORTNAME", "Report name"},
    };
    for (const auto& [key, text] : collection) EXPECT_EQ(colPhrases.Item(QLatin1String(key)).LangPhrase, QString::fromUtf8(text));
}

// A table of one column filled (English), as the phrase reader takes it.
QByteArray table(const std::vector<std::pair<QString, QString>>& rows) {
    QString text;
    for (const auto& [key, english] : rows) {
        QStringList cells{key};
        // A row has the key followed by 16 cells, and only cell 4 is filled. For {"LNGOK", "&OK"}
        // the row is LNGOK, four tabs, &OK, then twelve more tabs.
        for (int c = 1; c <= 16; ++c) cells << (c == 4 ? english : QString());
        text += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    // The FF FE byte-order mark marks UTF-16 little-endian text. The QString's 16-bit units follow
    // as they are held in memory, two bytes per unit.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

TEST_F(ViewerPhrases, ADialogsKeyCaptionsAndToolTipsAreTranslated) {
    // Only four keys are in this table. LNGREPORTTYPE is not among them, so it has no text to be
    // translated to.
    subReadPhrasesFrom(table({{"LNGOK", "&OK"}, {"LNGREPORTNAME", "Report &quot;name&quot;"}, {"LNGDESCRIPTION", "Description"},
                              {"LNGUSEHTMLORPLAINTEXT", "Use html or plain text"}}),
                       4, false);
    QWidget dialog;
    struct Case {
        const char* caption;
        const char* toolTip;
        const char* shownCaption;
        const char* shownToolTip;
    };
    // The cases cover a key with an ampersand that the dialog shows as "OK", a caption that is not
    // a key ("Form1"), a text whose &quot; appears as a quote, a tool-tip key translated along
    // with its caption, and keys missing from the table, which stay unchanged.
    const Case cases[] = {
        {"LNGOK", "", "OK", ""},
        {"Form1", "", "Form1", ""},
        {"LNGREPORTNAME", "", "Report \"name\"", ""},
        {"LNGDESCRIPTION", "LNGUSEHTMLORPLAINTEXT", "Description", "Use html or plain text"},
        {"LNGREPORTTYPE", "LNGMISSING", "LNGREPORTTYPE", "LNGMISSING"},
    };
    std::vector<QLabel*> labels;
    std::vector<QPushButton*> buttons;
    // Every control is a child of the dialog, so one translation call over the dialog reaches all
    // of them, and the dialog deletes them when it goes out of scope.
    for (const Case& c : cases) {
        labels.push_back(new QLabel(QString::fromUtf8(c.caption), &dialog));
        labels.back()->setToolTip(QString::fromUtf8(c.toolTip));
        buttons.push_back(new QPushButton(QString::fromUtf8(c.caption), &dialog));
    }
    cv::subTranslateControls(&dialog);
    // Index i links each label and button to its case. Buttons get no tool tip, so only their text
    // is checked.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(labels[i]->text(), QString::fromUtf8(cases[i].shownCaption)) << cases[i].caption;
        EXPECT_EQ(labels[i]->toolTip(), QString::fromUtf8(cases[i].shownToolTip)) << cases[i].caption;
        EXPECT_EQ(buttons[i]->text(), QString::fromUtf8(cases[i].shownCaption)) << cases[i].caption;
    }
}

}  // namespace
