/*
 * Walks a window and every widget under it and reports, as readable strings, texts drawn cut and
 * texts left in English. cutTexts skips hidden or empty widgets, works out how much of each
 * widget's width its ancestors leave visible, and hands the widget to a check for its kind. That
 * check compares the text's width from the font's metrics with the room the style gives it, less
 * the hidden part. englishTexts compares shown texts with phrase tables loaded once into
 * per-column sets. lookInEveryLanguage runs both checks for columns 1 to 16 and each requested
 * state, and turns every finding into a gtest failure.
 */
#include "tests/support/cuttexts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <cmath>
#include <gtest/gtest.h>

namespace hltest {
namespace {

// "&&" is parked as \x01 so that removing single ampersands leaves it alone, then it comes back as
// one literal "&": "Save && &Close" becomes "Save & Close".
QString withoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Each line is measured on its own, so a text of several lines needs only the width of its widest
// line.
int plainWidth(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// How much of a widget's width its parents leave to be seen, up to the window (a widget in a
// scroll area's view can be scrolled to, so the view does not cut it); 0 for a widget wholly
// outside, as a window's part below its lower edge is until the window grows.
int visibleWidth(const QWidget* widget, const QWidget* window) {
    // The rectangle starts in the widget's own coordinates. Each step moves it into the parent's
    // coordinates and clips it to the parent, so what is left is the part that all ancestors up to
    // the window let show.
    QRect r = widget->rect();
    for (const QWidget* w = widget; w != window && w->parentWidget(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        r.translate(w->pos());
        // A widget standing directly in a scroll area's viewport can be scrolled into view, so its
        // full width counts as visible and the walk stops there. A header view is still clipped.
        if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent &&
            !qobject_cast<const QHeaderView*>(w))
            return widget->width();
        r &= parent->rect();
        // Nothing of the widget lies inside this ancestor, so cutTexts skips it entirely.
        if (r.isEmpty()) return 0;
    }
    // Example: a widget 200 px wide at x=150 in a parent 300 px wide gives the span 150..349
    // clipped to 0..299, so 150 px are visible and cutTexts gets a cut of 50.
    return r.width();
}

// Identifies a widget in findings as the window's object name, a slash, the widget's object name
// or "(no name)", then its class in parentheses.
QString name(const QWidget* w) {
    const QString object = w->objectName().isEmpty() ? QStringLiteral("(no name)") : w->objectName();
    const QWidget* top = w->window();
    return top->objectName() + QLatin1Char('/') + object + QStringLiteral(" (") + QLatin1String(w->metaObject()->className()) +
           QLatin1Char(')');
}

// Adds a finding only when the text needs more than its room. `where` follows the quoted text, as
// in " in cell 0,3".
void report(QStringList& out, const QWidget* w, const QString& text, int need, int room, const QString& where = {}) {
    if (need > room)
        out << QStringLiteral("%1 \"%2\"%3: needs %4 px, has %5").arg(name(w), text, where).arg(need).arg(room);
}

void label(QStringList& out, const QLabel* l, int cut) {
    const QString text = l->text();
    // An empty label, or one showing a pixmap, has no text to cut.
    if (text.isEmpty() || !l->pixmap().isNull()) return;
    // The label's margin is taken off every side of the contents rectangle, because the text is
    // drawn inside it.
    const QRect contents = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    // A wrapping label cannot run out of width, so it is checked by height instead: the height it
    // needs at its current width against the height it has.
    if (l->wordWrap()) {
        const int needHeight = l->heightForWidth(l->width());
        if (needHeight > l->height())
            out << QStringLiteral("%1 \"%2\": needs %3 px of height, has %4").arg(name(l), text).arg(needHeight).arg(l->height());
        return;
    }
    int need = 0;
    QString shown = text;
    // Rich text is laid out by a QTextDocument with the label's font and no document margin. Its
    // ideal width is rounded up, and the finding quotes the plain text rather than the markup.
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        need = int(std::ceil(doc.idealWidth()));
        shown = doc.toPlainText();
    } else {
        // A label treats "&" as a mnemonic only when it has a buddy; without one the ampersand is
        // drawn and measured.
        if (l->buddy()) shown = withoutMnemonic(text);
        need = plainWidth(l->fontMetrics(), shown);
    }
    // The room is the contents width less the part the ancestors hide.
    report(out, l, shown, need, contents.width() - cut);
}

void button(QStringList& out, const QAbstractButton* b, int cut) {
    const QString shown = withoutMnemonic(b->text());
    if (shown.isEmpty()) return;
    // The style option is built from the button itself so that the style computes the contents
    // rectangle for this button's size, font and state.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.rect = b->rect();
    opt.text = b->text();
    int need = plainWidth(b->fontMetrics(), shown);
    // An icon takes its width plus 4 px of spacing before the text.
    if (!b->icon().isNull()) need += b->iconSize().width() + 4;
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
    else if (const auto* tool = qobject_cast<const QToolButton*>(b)) {
        // A button showing only its icon has no text to cut. Other tool buttons are judged by
        // their size hint against their width.
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
        report(out, b, shown, tool->sizeHint().width(), b->width() - cut);
        return;
    } else if (const auto* push = qobject_cast<const QPushButton*>(b); push && push->menu()) {
        // A push button with a menu also draws the menu indicator beside its text.
        need += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
    }
    report(out, b, shown, need, b->style()->subElementRect(contents, &opt, b).width() - cut);
}

// The style places the title; its right edge plus one is the width the title needs, which must fit
// in the box's width less the hidden part.
void groupBox(QStringList& out, const QGroupBox* g, int cut) {
    if (g->title().isEmpty()) return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.rect = g->rect();
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // With the check box in the subcontrols, the style moves the label over to make space for it.
    if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    report(out, g, withoutMnemonic(g->title()), title.right() + 1, g->width() - cut);
}

void tabBar(QStringList& out, const QTabBar* bar, int cut) {
    // The horizontal space the style adds to each tab around its text.
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        const QRect r = bar->tabRect(i);
        const QString shown = withoutMnemonic(bar->tabText(i));
        int need = bar->fontMetrics().horizontalAdvance(shown) + space;
        if (!bar->tabIcon(i).isNull()) need += bar->iconSize().width() + 4;
        // The room is the tab's rectangle clipped to the visible bar. Example: a tab over 100..199
        // in a bar 180 wide with no cut gives min(199,179) − 100 + 1 = 80 px.
        const int room = std::min(r.right(), bar->width() - 1 - cut) - std::max(r.left(), 0) + 1;
        report(out, bar, shown, need, room);
    }
}

// Only horizontal headers with a model are checked.
void header(QStringList& out, const QHeaderView* h) {
    if (h->orientation() != Qt::Horizontal || !h->model()) return;
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int s = 0; s < h->count(); ++s) {
        if (h->isSectionHidden(s) || h->sectionSize(s) == 0) continue;
        const QString text = h->model()->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        // A font from the model's FontRole overrides the header's own font for that section.
        const QVariant f = h->model()->headerData(s, Qt::Horizontal, Qt::FontRole);
        const QFontMetrics metrics(f.isValid() ? f.value<QFont>() : h->font());
        int need = plainWidth(metrics, text) + 2 * margin;
        // The sorted section also has to hold the sort mark and one more margin.
        if (h->isSortIndicatorShown() && h->sortIndicatorSection() == s)
            need += h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + margin;
        // A section's room is its size; the hidden part of the header is not subtracted here.
        report(out, h, text, need, h->sectionSize(s), QStringLiteral(" in column %1").arg(s));
    }
}

// The headings among the cells of a grid (a sheet's first row, a pivot table's shaded or bold
// headings and totals), in its first rows.
void cells(QStringList& out, const QTableView* view) {
    const QAbstractItemModel* m = view->model();
    if (!m) return;
    // The padding a cell's text needs: twice the sum of the focus frame's margin and one.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    // Only the first 100 rows are looked at.
    const int rows = std::min(m->rowCount(), 100);
    for (int r = 0; r < rows; ++r) {
        if (view->isRowHidden(r)) continue;
        for (int c = 0; c < m->columnCount(); ++c) {
            // A cell spanning columns is skipped, since one column's width is not its room.
            if (view->isColumnHidden(c) || view->columnSpan(r, c) > 1) continue;
            const QModelIndex idx = m->index(r, c);
            const QString text = idx.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            const QVariant f = idx.data(Qt::FontRole);
            // A cell counts as a heading when it is in the first row, has a background, or has a
            // bold font; other cells are not checked.
            const bool heading = r == 0 || idx.data(Qt::BackgroundRole).isValid() || (f.isValid() && f.value<QFont>().bold());
            if (!heading) continue;
            const QFontMetrics metrics(f.isValid() ? f.value<QFont>() : view->font());
            report(out, view, text, plainWidth(metrics, text) + margin, view->columnWidth(c),
                   QStringLiteral(" in cell %1,%2").arg(r).arg(c));
        }
    }
}

// A line (also a list box's) that does not have the focus shows its text from the first
// letter: a text wider than its room whose cursor is not at the start is scrolled.
void lineEdit(QStringList& out, const QLineEdit* e, int cut) {
    // A line with the focus, an empty one and one that hides its text, as for a password, are not
    // checked.
    if (e->hasFocus() || e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return;
    const QMargins margins = e->textMargins();
    // The room is the contents width less the text margins, a further 4 px and the hidden part.
    const int room = e->contentsRect().width() - margins.left() - margins.right() - 4 - cut;
    const int need = e->fontMetrics().horizontalAdvance(e->text());
    // A line is reported only when its text is too wide and the cursor is not at the start; the
    // letter in the finding counts from 1.
    if (need > room && e->cursorPosition() > 0)
        out << QStringLiteral("%1 \"%2\": shown from letter %3 (needs %4 px, has %5)")
                   .arg(name(e), e->text())
                   .arg(e->cursorPosition() + 1)
                   .arg(need)
                   .arg(room);
}

// The labels of a chart's axes that the chart draws cut ("Mo. 07....").
void chart(QStringList& out, const QChartView* view) {
    // A chart view without a chart has nothing to report. Otherwise there is one finding for each
    // visible axis whose labels the chart reports as truncated.
    const QChart* c = view->chart();
    if (!c) return;
    for (const QAbstractAxis* axis : c->axes())
        if (axis->isVisible() && axis->labelsVisible() && axis->labelsTruncated())
            out << QStringLiteral("%1: the labels of an axis are cut").arg(name(view));
}

}  // namespace

QStringList cutTexts(const QWidget* window) {
    QStringList out;
    // The window itself is checked first, then every descendant.
    QList<const QWidget*> widgets{window};
    for (const QWidget* w : window->findChildren<QWidget*>()) widgets << w;
    for (const QWidget* w : widgets) {
        // Visibility is judged relative to the window, so the check also works while the window
        // itself is not shown.
        if (w != window && !w->isVisibleTo(window)) continue;
        if (w->width() <= 0 || w->height() <= 0) continue;
        const int visible = w == window ? w->width() : visibleWidth(w, window);
        if (visible == 0) continue;
        // The part of the widget's width that its ancestors hide, taken off the room in each
        // check.
        const int cut = w->width() - visible;
        // A widget gets at most one of these checks, in this order of precedence. The table, line
        // and chart checks below are made independently of it.
        if (const auto* l = qobject_cast<const QLabel*>(w)) label(out, l, cut);
        else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) button(out, b, cut);
        else if (const auto* g = qobject_cast<const QGroupBox*>(w)) groupBox(out, g, cut);
        else if (const auto* t = qobject_cast<const QTabBar*>(w)) tabBar(out, t, cut);
        else if (const auto* h = qobject_cast<const QHeaderView*>(w)) header(out, h);
        if (const auto* v = qobject_cast<const QTableView*>(w)) cells(out, v);
        if (const auto* e = qobject_cast<const QLineEdit*>(w)) lineEdit(out, e, cut);
        if (const auto* v = qobject_cast<const QChartView*>(w)) chart(out, v);
    }
    return out;
}

namespace {

// The phrase tables as kept in the sources: for each language column, the English texts that
// the column words otherwise, and every text the column holds.
struct LanguageTexts {
    QSet<QString> ownWording;  // English texts this language words otherwise
    QSet<QString> own;         // this language's texts
};

// Built on the first call and kept for the process. There are 17 slots, indexed by column 0 to 16,
// and slot 0 stays empty; callers must pass a column in that range.
const LanguageTexts& languageTexts(short column) {
    static const QVector<LanguageTexts> byColumn = [] {
        QVector<LanguageTexts> out(17);
        // A table whose file cannot be opened is skipped without a finding.
        for (const char* table : {"main", "commonsettings", "cube", "cubeviewer", "messages"}) {
            QFile f(QStringLiteral(HL_RESOURCES_DIR "/%1-phrases.tsv").arg(QLatin1String(table)));
            if (!f.open(QIODevice::ReadOnly)) continue;
            for (const QString& row : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QStringList cells = row.split(QLatin1Char('\t'));
                // Only rows of exactly 17 tab-separated cells are read.
                if (cells.size() != 17) continue;
                for (int c = 1; c <= 16; ++c) {
                    // texts put together from pieces are not looked for whole
                    if (cells[4].contains(QLatin1Char('%')) || cells[4].contains(QLatin1String("\\n"))) continue;
                    out[c].own.insert(withoutMnemonic(cells[c]).trimmed());
                    // the meta lists' first captions, which the programs write as data
                    if (cells[4] == QLatin1String("Customer") || cells[4] == QLatin1String("Task")) continue;
                    // An English text enters a column's ownWording only when that column's cell
                    // differs from column 4's.
                    if (cells[c] != cells[4]) out[c].ownWording.insert(withoutMnemonic(cells[4]).trimmed());
                }
            }
        }
        return out;
    }();
    return byColumn[column];
}

}  // namespace

QStringList englishTexts(const QWidget* window, short column) {
    QStringList out;
    // Column 4, which the others are compared with, and columns outside 1 to 16 yield no findings.
    if (column == 4 || column < 1 || column > 16) return out;
    const LanguageTexts& texts = languageTexts(column);
    auto look = [&](const QWidget* w, const QString& shown, const char* what) {
        const QString t = withoutMnemonic(shown).trimmed();
        // Example: if a column words "File" otherwise in one row but holds "File" as its own text
        // in another, "File" is not reported for that column.
        if (t.isEmpty() || !texts.ownWording.contains(t) || texts.own.contains(t)) return;
        out << QStringLiteral("%1 %2 shows the English \u201C%3\u201D").arg(name(w), QLatin1String(what), t);
    };
    // Left out: the tabs of the meta lists, which show the lists' names (data), and what the
    // spreadsheet, pivot table and chart components show of their own (platform/owc); the
    // lists' names "Customer" and "Task" are data wherever they show.
    auto ownTexts = [window](const QWidget* w) {
        // Walks up from the widget to the window. Anything inside a class whose name starts with
        // "owc::", or inside the widget named "tbsLists", is left out.
        for (const QWidget* p = w; p && p != window; p = p->parentWidget()) {
            if (QLatin1String(p->metaObject()->className()).startsWith(QLatin1String("owc::"))) return false;
            if (p->objectName() == QLatin1String("tbsLists")) return false;
        }
        return true;
    };
    QList<const QWidget*> widgets{window};
    for (const QWidget* w : window->findChildren<QWidget*>()) widgets << w;
    for (const QWidget* w : widgets) {
        if (w != window && !w->isVisibleTo(window)) continue;
        if (!ownTexts(w)) continue;
        // Only a top-level widget's title is looked at; every widget's tool tip is.
        if (w->isWindow()) look(w, w->windowTitle(), "title");
        look(w, w->toolTip(), "tool tip");
        if (const auto* l = qobject_cast<const QLabel*>(w)) look(w, l->text(), "text");
        else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) look(w, b->text(), "text");
        else if (const auto* g = qobject_cast<const QGroupBox*>(w)) look(w, g->title(), "title");
        else if (const auto* t = qobject_cast<const QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) look(w, t->tabText(i), "tab");
        else if (const auto* h = qobject_cast<const QHeaderView*>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i) look(w, h->model()->headerData(i, h->orientation()).toString(), "header");
    }
    return out;
}

namespace {
void lookInEveryLanguage(const std::function<const QWidget*(short column)>& open, const std::vector<std::function<void()>>& states,
                         const std::string& what) {
    // A single no-op state, so that a window given no states is still checked once as it is.
    const std::vector<std::function<void()>> asItIs{[] {}};
    // HORALIND_SHOTS names a folder for a picture of each language and state to look at.
    const QString shots = qEnvironmentVariable("HORALIND_SHOTS");
    // Column 4 is visited too; englishTexts yields nothing for it, so only cut texts are checked
    // there.
    for (short column = 1; column <= 16; ++column) {
        const QWidget* window = open(column);
        // A column whose window could not be opened fails the test and the loop moves on to the
        // next column.
        if (!window) {
            ADD_FAILURE() << what << " language " << column << ": no window";
            continue;
        }
        int n = 0;
        for (const auto& state : states.empty() ? asItIs : states) {
            state();
            // Events are processed after each state so that layouts and repaints are settled
            // before anything is measured.
            QCoreApplication::processEvents();
            // Pictures are named from the window's object name, the column and the state's index
            // within that column.
            if (!shots.isEmpty())
                const_cast<QWidget*>(window)->grab().save(
                    QStringLiteral("%1/%2-%3-%4.png").arg(shots, window->objectName()).arg(column).arg(n++));
            for (const QString& cut : cutTexts(window)) ADD_FAILURE() << what << " language " << column << ": " << cut.toStdString();
            for (const QString& english : englishTexts(window, column))
                ADD_FAILURE() << what << " language " << column << ": " << english.toStdString();
        }
    }
}
}  // namespace

void expectWholeTextsInEveryLanguage(const QWidget* window, const std::function<void(short column)>& setLanguage,
                                     const std::vector<std::function<void()>>& states, const std::string& what) {
    // The same window is reused for every column; setLanguage runs before it is returned.
    lookInEveryLanguage(
        [&](short column) {
            setLanguage(column);
            return window;
        },
        states, what);
}

void expectWholeTextsInEveryLanguage(const std::function<const QWidget*(short column)>& open, const std::string& what) {
    // Without states, each window returned by open is checked once as it is.
    lookInEveryLanguage(open, {}, what);
}

}  // namespace hltest
