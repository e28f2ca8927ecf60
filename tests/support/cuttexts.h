#pragma once
// Texts a window shows cut: every label, button, check box, radio button, group box title,
// tab and column header shown in a window whose text is wider than the room the widget
// gives it (the text's width from the font's metrics against the widget's width less what
// the style draws beside the text), or whose widget reaches out of the parent it stands in.
// A line or list box without the focus must show its text from the first letter, and a
// chart must draw its axes' labels whole. Each finding names the widget, its text and both
// widths.
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace hltest {

QStringList cutTexts(const QWidget* window);

// Texts a window shows in English although the phrase tables word them otherwise in the
// language of the column: titles, labels, buttons, group boxes, tabs, headers and tool tips
// (not the meta lists' tabs, which show data, nor the components' own texts of platform/owc).
QStringList englishTexts(const QWidget* window, short column);

// Fails the running test for each text cut, and each text left in English where the phrase
// tables have the language (englishTexts), in a window in every one of the phrase table's
// sixteen languages: setLanguage loads a column and gives the window its captions; each of
// `states` in turn brings the window into a state to look at (none: the window as it is).
void expectWholeTextsInEveryLanguage(const QWidget* window, const std::function<void(short column)>& setLanguage,
                                     const std::vector<std::function<void()>>& states = {}, const std::string& what = {});
// The same for a window made anew for each language: open loads the column and returns the
// window, shown, in that language.
void expectWholeTextsInEveryLanguage(const std::function<const QWidget*(short column)>& open, const std::string& what = {});

}  // namespace hltest
