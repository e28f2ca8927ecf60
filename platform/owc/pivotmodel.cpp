// The pivot table's layout and view over a local cube.
#include "pivotmodel.h"

#include "platform/olap/connection.h"
#include "platform/olap/errors.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"

#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <cmath>

namespace owc {

namespace {

// Source text of every error raised through fail.
const QString kSource = QStringLiteral("PivotTable");
// Separates a level index from a member key in the strings kept in PivotField::expanded.
const QChar kSep(0x1f);

// Raises a vb::Error with the given number and text and the pivot table as source; never returns.
[[noreturn]] void fail(qint32 number, const QString& text) { throw vb::Error(number, text, kSource); }

// Expansion key for one member: level 1 and key "2023" give "1", U+001F, "2023". positionsFor and
// XMLData split it again at the separator, reading the level from section 0.
QString expandKey(int level, const QString& key) { return QString::number(level) + kSep + key; }

// The connection string without the optional "OLEDB;" in front, as the provider takes it.
QString providerPart(const QString& text)
{
    // "OLEDB;Provider=X" yields "Provider=X"; 6 is the prefix's length, and the prefix matches in
    // any letter case.
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("OLEDB;"), Qt::CaseInsensitive))
        return t.mid(6);
    return t;
}

QString unbracket(QString name)
{
    // Only one enclosing pair is removed: "[Sales]" gives "Sales", while "Sales" stays as it is.
    name = name.trimmed();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    return name;
}

// Layout XML stores booleans as "1" and "0"; setXMLData reads only "1" as true.
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Names for the Axis element's area attribute; setXMLData maps these same three back. Data and
// None give an empty name.
const char* areaName(PivotArea area)
{
    switch (area) {
    case PivotArea::Row: return "row";
    case PivotArea::Column: return "column";
    case PivotArea::Filter: return "filter";
    default: return "";
    }
}

}  // namespace

// Escapes text for an XML attribute value: "a<b" becomes "a&lt;b". Line breaks and tabs go out as
// character references because a parser turns literal ones into spaces; '*' and 'X' are written as
// references as well.
QString layoutXmlText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '*': out += QLatin1String("&#42;"); break;
        case 'X': out += QLatin1String("&#88;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        default: out += c;
        }
    }
    return out;
}

// ---- small objects --------------------------------------------------------------------

QString PivotItem::text() const
{
    // Grand totals have a fixed caption; other items use the caption at their own position, with "
    // Total" added for subtotals: captions {"2023", ""} at position 0 give "2023 Total". A
    // position outside the captions gives an empty caption.
    if (kind == GrandTotal)
        return QStringLiteral("Grand Total");
    const QString own = position >= 0 && position < captions.size() ? captions[position] : QString();
    return kind == Subtotal ? own + QStringLiteral(" Total") : own;
}

void PivotTotal::setCaption(const QString& caption)
{
    // Caption and number format change only the shown text, so the model is notified without
    // rebuilding its query; a total with no model just stores the value.
    m_caption = caption;
    if (m_model) m_model->notify();
}

void PivotTotal::setNumberFormat(const QString& format)
{
    m_numberFormat = format;
    if (m_model) m_model->notify();
}

int PivotTotals::Count() const { return m_model->totalCount(); }

// A missing index raises SubscriptOutOfRange instead of handing back null.
PivotTotal* PivotTotals::Item(int index) const
{
    PivotTotal* t = m_model->total(index);
    if (!t)
        fail(vb::err::SubscriptOutOfRange, QStringLiteral("There is no total %1.").arg(index));
    return t;
}

bool PivotAxis::DisplayEmptyMembers() const
{
    // One class serves both axes and picks the model's row or column flag by m_area.
    return m_area == PivotArea::Row ? m_model->m_rowEmpty : m_model->m_columnEmpty;
}

void PivotAxis::setDisplayEmptyMembers(bool on)
{
    (m_area == PivotArea::Row ? m_model->m_rowEmpty : m_model->m_columnEmpty) = on;
    // Refreshes because the flag decides whether the query asks for empty members.
    m_model->refresh();
}

QString PivotTitleBar::Caption() const { return m_model->m_title; }
// The title bar does not touch the data, so its setters only notify.
void PivotTitleBar::setCaption(const QString& caption)
{
    m_model->m_title = caption;
    m_model->notify();
}
bool PivotTitleBar::Visible() const { return m_model->m_titleVisible; }
void PivotTitleBar::setVisible(bool on)
{
    m_model->m_titleVisible = on;
    m_model->notify();
}

// Title bar, axes and data axis all hold the model pointer and read its state live.
PivotView::PivotView(PivotModel* model)
    : m_model(model), m_titleBar(model), m_rowAxis(model, PivotArea::Row), m_columnAxis(model, PivotArea::Column),
      m_dataAxis(model)
{
}

// An axis object is offered only while that axis has at least one field.
PivotAxis* PivotView::RowAxis() { return m_model->fields(PivotArea::Row).isEmpty() ? nullptr : &m_rowAxis; }
PivotAxis* PivotView::ColumnAxis() { return m_model->fields(PivotArea::Column).isEmpty() ? nullptr : &m_columnAxis; }

// ---- the model ------------------------------------------------------------------------

PivotModel::PivotModel(QObject* parent) : QObject(parent), m_view(std::make_unique<PivotView>(this)) {}

PivotModel::~PivotModel() = default;

void PivotModel::notify() { Q_EMIT changed(); }

// Binds to a local cube file or a server; an empty text unbinds and clears the layout.
void PivotModel::setConnectionString(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        m_connectionString.clear();
        m_cube.reset();
        m_server.reset();
        m_dataMember.clear();
        clearLayout();
        return;
    }
    // Open is called before any member is assigned, so if it throws the previous binding stays in
    // place.
    auto connection = std::make_shared<olap::Connection>();
    connection->Open(providerPart(text));  // throws for an unusable provider, cube file or server
    if (connection->isServer()) {
        // The same database again keeps the cube and layout until the data member changes.
        const bool sameSource = m_server && text == m_connectionString;
        m_server = connection;
        m_connectionString = text;
        // A new server drops the cube and layout, since setDataMember picks the cube there; the
        // same text, compared exactly, only re-runs the query.
        if (!sameSource) {
            m_cube.reset();
            m_dataMember.clear();
            clearLayout();
        } else {
            refresh();
        }
        return;
    }
    m_server.reset();
    const auto cube = connection->cube();
    m_connectionString = text;
    // For a cube file the layout survives when the new cube has the same name, compared
    // case-sensitively; otherwise fields, filters and totals are dropped.
    const bool sameCube = m_cube && cube && m_cube->name() == cube->name();
    m_cube = cube;
    if (!sameCube) {
        m_dataMember.clear();
        clearLayout();
    } else {
        refresh();
    }
}

// Chooses the cube: on a server it is fetched by name, with the provider's no-cube error turned
// into the pivot's own; locally the name must match the file's cube in any letter case.
void PivotModel::setDataMember(const QString& cube)
{
    const QString name = unbracket(cube);
    if (m_server) {
        try {
            m_cube = m_server->cube(name);
        } catch (const vb::Error& e) {
            if (e.number() == olap::err::NoCube) fail(pivot::NoCube, QStringLiteral("The connection has no cube %1.").arg(name));
            // Other errors pass through unchanged.
            throw;
        }
    }
    if (!m_cube)
        fail(pivot::NoCube, QStringLiteral("The pivot table has no connection to a cube."));
    if (name.compare(m_cube->name(), Qt::CaseInsensitive) != 0)
        fail(pivot::NoCube, QStringLiteral("The connection has no cube %1.").arg(name));
    // Naming a different cube clears every field, filter and total; naming the current one again
    // keeps the layout. The stored name takes the cube's own spelling.
    if (m_dataMember.compare(name, Qt::CaseInsensitive) != 0) {
        m_rows.clear();
        m_columns.clear();
        m_filterFields.clear();
        m_filters.clear();
        m_totals.clear();
    }
    m_dataMember = m_cube->name();
    refresh();
}

// Options of the window alone: the view and its data stay as they are.
void PivotModel::setAllowDetails(bool on) { m_allowDetails = on; Q_EMIT optionsChanged(); }
void PivotModel::setDisplayFieldList(bool on) { m_displayFieldList = on; Q_EMIT optionsChanged(); }
void PivotModel::setDisplayPropertyToolbox(bool on) { m_displayToolbox = on; Q_EMIT optionsChanged(); }
// Subtotal and grand-total items are made while the items are built, so these two setters rebuild.
void PivotModel::setDisplaySubtotals(bool on) { m_subtotals = on; refresh(); }
void PivotModel::setDisplayGrandTotals(bool on) { m_grandTotals = on; refresh(); }
// Negative sizes are clamped to 0.
void PivotModel::setMaxWidth(int pixels) { m_maxWidth = std::max(0, pixels); Q_EMIT optionsChanged(); }
void PivotModel::setMaxHeight(int pixels) { m_maxHeight = std::max(0, pixels); Q_EMIT optionsChanged(); }

// Index of a cube dimension by name, brackets and letter case ignored; -1 when unbound or unknown.
int PivotModel::dimensionIndex(const QString& name) const
{
    if (!m_cube) return -1;
    const QString n = unbracket(name);
    const auto& dims = m_cube->dimensions();
    for (int d = 0; d < dims.size(); ++d)
        if (dims[d].name.compare(n, Qt::CaseInsensitive) == 0) return d;
    return -1;
}

int PivotModel::levelIndex(int dimension, const QString& level) const
{
    if (!m_cube || dimension < 0) return -1;
    // An empty level name means the dimension's top level.
    if (level.isEmpty()) return 0;
    const auto& levels = m_cube->dimensions()[dimension].levels;
    const QString n = unbracket(level);
    for (int l = 0; l < levels.size(); ++l)
        if (levels[l].name.compare(n, Qt::CaseInsensitive) == 0) return l;
    return -1;
}

// Any area other than Row and Column yields the filter list, so Data and None must be handled
// before calling.
QList<PivotField>& PivotModel::fieldList(PivotArea area)
{
    switch (area) {
    case PivotArea::Row: return m_rows;
    case PivotArea::Column: return m_columns;
    default: return m_filterFields;
    }
}

const QList<PivotField>& PivotModel::fields(PivotArea area) const
{
    // Shares the switch with the non-const overload.
    return const_cast<PivotModel*>(this)->fieldList(area);
}

// Measures are checked before dimensions, by the name as given, without removing brackets; an
// unknown dimension gives index -1, which matches no field, so the result is None.
PivotArea PivotModel::areaOf(const QString& name) const
{
    for (const auto& t : m_totals)
        if (t->m_measure.compare(name, Qt::CaseInsensitive) == 0) return PivotArea::Data;
    const int d = dimensionIndex(name);
    for (PivotArea a : {PivotArea::Row, PivotArea::Column, PivotArea::Filter})
        for (const PivotField& f : fields(a))
            if (f.dimension == d) return a;
    return PivotArea::None;
}

QStringList PivotModel::fieldNames(PivotArea area) const
{
    QStringList out;
    if (area == PivotArea::Data) {
        for (const auto& t : m_totals) out << t->m_measure;
        return out;
    }
    if (area == PivotArea::None || !m_cube) return out;
    for (const PivotField& f : fields(area)) out << m_cube->dimensions()[f.dimension].name;
    return out;
}

// Places a dimension on an axis at position; Data and None go to addTotal and removeField. A
// dimension stands on at most one axis: an earlier placement is removed first, and its expanded
// members and expandAll flag carry over.
void PivotModel::addField(PivotArea area, const QString& dimension, const QString& level, int position)
{
    if (area == PivotArea::Data) {
        addTotal(dimension, position);
        return;
    }
    if (area == PivotArea::None) {
        removeField(dimension);
        return;
    }
    if (!isBound())
        fail(pivot::BadField, QStringLiteral("The pivot table is not bound to a cube."));
    const int d = dimensionIndex(dimension);
    if (d < 0)
        fail(pivot::BadField, QStringLiteral("The cube has no dimension %1.").arg(dimension));
    const int l = levelIndex(d, level);
    if (l < 0)
        fail(pivot::BadField, QStringLiteral("Dimension %1 has no level %2.").arg(dimension, level));
    PivotField field;
    field.dimension = d;
    field.level = l;
    for (PivotArea a : {PivotArea::Row, PivotArea::Column, PivotArea::Filter}) {
        QList<PivotField>& list = fieldList(a);
        for (int i = 0; i < list.size(); ++i)
            if (list[i].dimension == d) {
                field.expanded = list[i].expanded;
                field.expandAll = list[i].expandAll;
                // Removing from the same list shifts later slots left: rows [A, B, C] with A moved
                // to position 2 become [B, A, C].
                if (a == area && position > i) --position;
                list.removeAt(i);
                break;
            }
    }
    QList<PivotField>& target = fieldList(area);
    // A negative or too large position appends.
    if (position < 0 || position > target.size()) position = int(target.size());
    target.insert(position, field);
    refresh();
}

// Adds or moves a data total; the measure is matched in any letter case, brackets ignored.
void PivotModel::addTotal(const QString& measure, int position)
{
    if (!isBound())
        fail(pivot::BadField, QStringLiteral("The pivot table is not bound to a cube."));
    const auto& measures = m_cube->measures();
    const auto it = std::find_if(measures.begin(), measures.end(), [&](const olap::MeasureDef& m) {
        return m.name.compare(unbracket(measure), Qt::CaseInsensitive) == 0;
    });
    if (it == measures.end())
        fail(pivot::BadField, QStringLiteral("The cube has no measure %1.").arg(measure));
    std::unique_ptr<PivotTotal> total;
    for (size_t i = 0; i < m_totals.size(); ++i)
        if (m_totals[i]->m_measure == it->name) {
            total = std::move(m_totals[i]);
            m_totals.erase(m_totals.begin() + qsizetype(i));
            if (position > int(i)) --position;
            break;
        }
    if (!total) {
        total = std::make_unique<PivotTotal>();
        total->m_model = this;
        total->m_measure = it->name;
        total->m_caption = it->name;
        // New totals are captioned with the measure name and get a whole-number format for counts,
        // two decimals otherwise.
        total->m_numberFormat = it->function == olap::MeasureFunction::Count ? QStringLiteral("#,##0")
                                                                             : QStringLiteral("#,##0.00");
    }
    if (position < 0 || position > int(m_totals.size())) position = int(m_totals.size());
    m_totals.insert(m_totals.begin() + position, std::move(total));
    refresh();
}

// Removes a total by measure name, or a dimension from every axis together with its filters; an
// unknown name changes nothing and does not refresh.
void PivotModel::removeField(const QString& name)
{
    for (size_t i = 0; i < m_totals.size(); ++i)
        if (m_totals[i]->m_measure.compare(unbracket(name), Qt::CaseInsensitive) == 0) {
            m_totals.erase(m_totals.begin() + qsizetype(i));
            refresh();
            return;
        }
    const int d = dimensionIndex(name);
    if (d < 0) return;
    for (PivotArea a : {PivotArea::Row, PivotArea::Column, PivotArea::Filter})
        fieldList(a).removeIf([d](const PivotField& f) { return f.dimension == d; });
    m_filters.removeIf([d](const PivotFilter& f) { return f.dimension == d; });
    refresh();
}

// Every key is checked before anything changes, so a bad key leaves the old filter. The new list
// replaces any filter on the same level, and an empty list only removes it. A dimension need not
// stand on an axis for its filter to apply.
void PivotModel::setFilter(const QString& dimension, const QString& level, const QStringList& keys)
{
    const int d = dimensionIndex(dimension);
    const int l = levelIndex(d, level);
    if (d < 0 || l < 0)
        fail(pivot::BadField, QStringLiteral("The cube has no field %1 %2.").arg(dimension, level));
    const olap::Level& lev = m_cube->dimensions()[d].levels[l];
    for (const QString& k : keys)
        if (!lev.byKey.contains(k))
            fail(pivot::BadField, QStringLiteral("Level %1 has no member %2.").arg(lev.name, k));
    m_filters.removeIf([&](const PivotFilter& f) { return f.dimension == d && f.level == l; });
    if (!keys.isEmpty()) m_filters.append(PivotFilter{d, l, keys});
    refresh();
}

QStringList PivotModel::filter(const QString& dimension, const QString& level) const
{
    const int d = dimensionIndex(dimension);
    const int l = levelIndex(d, level);
    // Empty when the level has no filter or the names are unknown.
    for (const PivotFilter& f : m_filters)
        if (f.dimension == d && f.level == l) return f.keys;
    return {};
}

// Marks one member expanded or collapsed on the row or column field of its dimension; a dimension
// not on those axes, or an unknown level, raises BadField.
void PivotModel::setExpanded(const QString& dimension, const QString& level, const QString& key, bool expanded)
{
    const int d = dimensionIndex(dimension);
    const int l = levelIndex(d, level);
    for (PivotArea a : {PivotArea::Row, PivotArea::Column})
        for (PivotField& f : fieldList(a))
            if (f.dimension == d && l >= 0) {
                if (expanded) f.expanded.insert(expandKey(l, key));
                else f.expanded.remove(expandKey(l, key));
                refresh();
                return;
            }
    fail(pivot::BadField, QStringLiteral("Dimension %1 stands on neither the row nor the column axis.").arg(dimension));
}

bool PivotModel::isExpanded(const QString& dimension, const QString& level, const QString& key) const
{
    const int d = dimensionIndex(dimension);
    const int l = levelIndex(d, level);
    for (PivotArea a : {PivotArea::Row, PivotArea::Column})
        for (const PivotField& f : fields(a))
            if (f.dimension == d) return f.expandAll || f.expanded.contains(expandKey(l, key));
    return false;
}

void PivotModel::expandAll(const QString& dimension, bool on)
{
    const int d = dimensionIndex(dimension);
    for (PivotArea a : {PivotArea::Row, PivotArea::Column})
        for (PivotField& f : fieldList(a))
            if (f.dimension == d) {
                f.expandAll = on;
                // Switching off also forgets the single expansions.
                if (!on) f.expanded.clear();
            }
    refresh();
}

// Drops every field, filter and total but keeps the connection, cube and options.
void PivotModel::clearLayout()
{
    m_rows.clear();
    m_columns.clear();
    m_filterFields.clear();
    m_filters.clear();
    m_totals.clear();
    refresh();
}

PivotTotal* PivotModel::total(int index) const
{
    if (index < 0 || index >= int(m_totals.size())) return nullptr;
    return m_totals[size_t(index)].get();
}

// Lists the (dimension, level) pairs each field puts on its axis, from its own level down to the
// deepest it shows. With levels Year, Quarter, Month, a field on Year with 2023 expanded shows
// Year and Quarter; an expanded quarter adds Month. expandAll shows every level.
QList<QPair<int, int>> PivotModel::positionsFor(const QList<PivotField>& list) const
{
    QList<QPair<int, int>> out;
    for (const PivotField& f : list) {
        const int levels = int(m_cube->dimensions()[f.dimension].levels.size());
        int deepest = f.level;
        if (f.expandAll) {
            deepest = levels - 1;
        } else {
            for (const QString& e : f.expanded) {
                const int l = e.section(kSep, 0, 0).toInt();
                // Marks above the field's level are ignored, and the last level is the cap.
                if (l >= f.level) deepest = std::max(deepest, std::min(l + 1, levels - 1));
            }
        }
        for (int l = f.level; l <= deepest; ++l) out.append({f.dimension, l});
    }
    return out;
}

void PivotModel::refresh()
{
    // Every change to what is queried goes through here, so the rebuild always precedes the
    // signal.
    rebuild();
    notify();
}

// Recomputes the cross-tab and both item lists from scratch; an unbound model ends with everything
// empty.
void PivotModel::rebuild()
{
    m_tab = olap::CrossTab();
    m_rowItems.clear();
    m_columnItems.clear();
    m_rowPositions.clear();
    m_columnPositions.clear();
    if (!isBound()) return;
    const auto& dims = m_cube->dimensions();
    m_rowPositions = positionsFor(m_rows);
    m_columnPositions = positionsFor(m_columns);
    olap::Query q;
    for (const auto& [d, l] : m_rowPositions) q.rows.append({dims[d].name, dims[d].levels[l].name});
    for (const auto& [d, l] : m_columnPositions) q.columns.append({dims[d].name, dims[d].levels[l].name});
    for (const PivotFilter& f : m_filters) q.filters.append({dims[f.dimension].name, dims[f.dimension].levels[f.level].name, f.keys});
    for (const auto& t : m_totals) q.measures << t->m_measure;
    // Without totals the cube's first measure is still queried, so the axes can be built from its
    // results.
    if (q.measures.isEmpty() && !m_cube->measures().isEmpty()) q.measures << m_cube->measures().first().name;
    // Empty members are asked for when an axis that has fields wants them; the one query option
    // covers both axes.
    q.includeEmpty = (m_rowEmpty && !m_rows.isEmpty()) || (m_columnEmpty && !m_columns.isEmpty());
    m_tab = m_cube->query(q);
    if (q.includeEmpty && !m_filters.isEmpty()) {
        // Members without facts come back on the axes, but never those a filter leaves out.
        m_tab.rows = keptByFilters(m_rowPositions, m_tab.rows);
        m_tab.columns = keptByFilters(m_columnPositions, m_tab.columns);
    }
    m_rowItems = buildItems(m_rows, m_rowPositions, m_tab.rows, true, m_rowEmpty);
    m_columnItems = buildItems(m_columns, m_columnPositions, m_tab.columns, false, m_columnEmpty);
}

// Drops the tuples the filters exclude, for queries that bring back empty members.
QList<olap::AxisTuple> PivotModel::keptByFilters(const QList<QPair<int, int>>& positions,
                                                 const QList<olap::AxisTuple>& tuples) const
{
    const auto& dims = m_cube->dimensions();
    // The member id of a level's member at a level above it (or the same level).
    auto ancestor = [&](int d, int from, int id, int to) {
        for (int l = from; l > to && id > 0; --l) id = dims[d].levels[l].members[id - 1].parent;
        return id;
    };
    // per position: the keys a filter on its dimension lets through (unset: no filter)
    QList<std::optional<QSet<QString>>> allowed;
    for (const auto& [d, l] : positions) {
        std::optional<QSet<QString>> keys;
        for (const PivotFilter& f : m_filters) {
            if (f.dimension != d) continue;
            QSet<QString> pass;
            const olap::Level& at = dims[d].levels[l];
            const olap::Level& by = dims[d].levels[f.level];
            // A filter at or above this position's level: filtering Year on 2023 lets through the
            // quarters whose year is 2023.
            if (f.level <= l) {
                // a member passes when its ancestor at the filter's level is kept
                const QSet<QString> kept(f.keys.begin(), f.keys.end());
                for (int id = 1; id <= at.members.size(); ++id) {
                    const int up = ancestor(d, l, id, f.level);
                    if (up > 0 && kept.contains(by.members[up - 1].key)) pass.insert(at.members[id - 1].key);
                }
            } else {
                // a member passes when one of its members at the filter's level is kept
                for (const QString& key : f.keys) {
                    // A filter below this level lets through the ancestors of its kept members:
                    // keeping one March lets its quarter through. An unknown key gives id 0 and
                    // passes nothing.
                    const int id = by.byKey.value(key);
                    const int up = id > 0 ? ancestor(d, f.level, id, l) : 0;
                    if (up > 0) pass.insert(at.members[up - 1].key);
                }
            }
            // Several filters on one dimension narrow each other: a member must pass all of them.
            keys = keys ? keys->intersect(pass) : pass;
        }
        allowed.append(keys);
    }
    QList<olap::AxisTuple> out;
    for (const olap::AxisTuple& t : tuples) {
        bool keep = true;
        // Only positions with a filter can drop a tuple; an unset entry passes every key.
        for (int p = 0; p < allowed.size() && p < t.keys.size() && keep; ++p)
            keep = !allowed[p] || allowed[p]->contains(t.keys[p]);
        if (keep) out.append(t);
    }
    return out;
}

// Turns the axis tuples into the ordered items of one axis: members depth-first, each followed by
// its subtotal when enabled, the grand total last. Each item carries keys and captions per
// position, cleared past its own position, which value() uses to find its cells.
QList<PivotItem> PivotModel::buildItems(const QList<PivotField>& list, const QList<QPair<int, int>>& positions,
                                        const QList<olap::AxisTuple>& tuples, bool rows, bool keepEmpty) const
{
    QList<PivotItem> out;
    const int np = int(positions.size());
    PivotItem grand;
    grand.kind = PivotItem::GrandTotal;
    for (int p = 0; p < np; ++p) {
        grand.keys << QString();
        grand.captions << QString();
    }
    if (np == 0) {
        // With no positions the axis is the single grand-total item, even when grand totals are
        // off.
        out.append(grand);
        return out;
    }
    const auto& dims = m_cube->dimensions();
    // which field each position belongs to, and where the next field starts
    QVector<int> fieldOf(np), nextField(np);
    {
        // A field's run is consecutive positions of its dimension with levels one apart: positions
        // (A,0), (A,1), (B,0) give fieldOf 0, 0, 1 and nextField 2, 2, 3.
        int p = 0;
        for (int f = 0; f < list.size(); ++f) {
            const int start = p;
            while (p < np && positions[p].first == list[f].dimension &&
                   (p == start || positions[p].second == positions[p - 1].second + 1))
                fieldOf[p++] = f;
            for (int i = start; i < p; ++i) nextField[i] = p;
        }
    }
    // the tuples to show: without empty members unless asked, and, where the empty members
    // were asked for, only combinations of a dimension's levels that are parent and child
    QVector<int> idx;
    idx.reserve(tuples.size());
    for (int i = 0; i < tuples.size(); ++i) {
        const QStringList& keys = tuples[i].keys;
        if (!keepEmpty) {
            // A tuple is kept only when the cross-tab has a total for it, looked up with its keys
            // joined by U+001E and U+001F after them for a row or before them for a column.
            const QString joined = keys.join(QChar(0x1e));
            const QString k = rows ? QString(joined + QChar(0x1f)) : QString(QChar(0x1f) + joined);
            if (!m_tab.totals.contains(k)) continue;
        } else {
            // Empty members come as every combination of levels, so inside one field each key must
            // be the parent of the next: (2023, Q1 of 2024) is dropped.
            bool ok = true;
            for (int p = 1; p < np && ok; ++p) {
                if (fieldOf[p] != fieldOf[p - 1]) continue;
                const auto [d, l] = positions[p];
                const olap::Level& lev = dims[d].levels[l];
                const int id = lev.byKey.value(keys[p], 0);
                const int parent = id > 0 ? lev.members[id - 1].parent : 0;
                ok = parent > 0 && dims[d].levels[l - 1].members[parent - 1].key == keys[p - 1];
            }
            if (!ok) continue;
        }
        idx.append(i);
    }
    const bool subtotals = m_subtotals;
    std::function<void(const QVector<int>&, int, QStringList&, QStringList&, bool)> walk =
        [&](const QVector<int>& group, int p, QStringList& keys, QStringList& captions, bool holes) {
            const auto [d, l] = positions[p];
            const olap::Level& lev = dims[d].levels[l];
            // the members at this position, in the level's order
            QHash<QString, int> slot;
            QList<QPair<QString, QVector<int>>> members;
            for (int i : group) {
                const QString& k = tuples[i].keys[p];
                auto it = slot.constFind(k);
                if (it == slot.constEnd()) {
                    it = slot.insert(k, int(members.size()));
                    members.append({k, {}});
                }
                members[it.value()].second.append(i);
            }
            auto orderOf = [&](const QString& key) {
                const int id = lev.byKey.value(key, 0);
                return id > 0 ? lev.members[id - 1].order : 0;
            };
            // Stable, so keys missing from the level (order 0) keep the order they came in.
            std::stable_sort(members.begin(), members.end(),
                             [&](const auto& a, const auto& b) { return orderOf(a.first) < orderOf(b.first); });
            const PivotField& field = list[fieldOf[p]];
            const bool hasLower = l + 1 < dims[d].levels.size();
            const bool fieldEnds = nextField[p] == p + 1;
            for (const auto& [key, ids] : members) {
                keys[p] = key;
                captions[p] = tuples[ids.first()].captions[p];
                const bool expanded = hasLower && (field.expandAll || field.expanded.contains(expandKey(l, key)));
                // A collapsed member of a field that continues skips the field's lower positions
                // and goes on with the next field; with no next field it becomes a leaf.
                const int next = (!fieldEnds && !expanded) ? nextField[p] : p + 1;
                if (next >= np) {
                    PivotItem item;
                    item.kind = PivotItem::Member;
                    item.keys = keys;
                    item.captions = captions;
                    item.position = p;
                    item.expandable = hasLower;
                    item.expanded = expanded;
                    item.contiguous = !holes;
                    for (int j = p + 1; j < np; ++j) item.keys[j].clear(), item.captions[j].clear();
                    // After a skip the keys leave gaps and no single cross-tab cell holds the
                    // value, so the covered tuple indexes are kept for value() to add up.
                    if (holes) item.tuples = ids;
                    out.append(item);
                } else {
                    walk(ids, next, keys, captions, holes || next != p + 1);
                    // A subtotal follows its children and carries the member's keys, cut after
                    // position p.
                    if (subtotals) {
                        PivotItem item;
                        item.kind = PivotItem::Subtotal;
                        item.keys = keys;
                        item.captions = captions;
                        for (int j = p + 1; j < np; ++j) item.keys[j].clear(), item.captions[j].clear();
                        item.position = p;
                        item.expandable = hasLower;
                        item.expanded = expanded;
                        item.contiguous = !holes;
                        if (holes) item.tuples = ids;
                        out.append(item);
                    }
                }
                // Clears this and deeper keys so the next sibling starts from the parent's path.
                for (int j = p; j < np; ++j) keys[j].clear(), captions[j].clear();
            }
        };
    QStringList keys = grand.keys, captions = grand.captions;
    // With no tuple to show, only the grand total remains, and only if grand totals are on.
    if (!idx.isEmpty()) walk(idx, 0, keys, captions, false);
    if (m_grandTotals) out.append(grand);
    return out;
}

// Cell value for a row item, a column item and a total index; an index out of range gives an
// invalid QVariant.
QVariant PivotModel::value(int rowItem, int columnItem, int total) const
{
    if (rowItem < 0 || rowItem >= m_rowItems.size() || columnItem < 0 || columnItem >= m_columnItems.size() ||
        total < 0 || total >= totalCount() || total >= m_tab.measures.size())
        return {};
    const PivotItem& r = m_rowItems[rowItem];
    const PivotItem& c = m_columnItems[columnItem];
    // The keys up to the first empty one; for the grand total that is the empty list.
    auto prefix = [](const QStringList& keys) {
        int n = 0;
        while (n < keys.size() && !keys[n].isEmpty()) ++n;
        return keys.mid(0, n);
    };
    // Items without gaps address one cross-tab cell directly.
    if (r.contiguous && c.contiguous) return m_tab.value(prefix(r.keys), prefix(c.keys), total);
    // an item whose keys leave gaps: the sum over the tuples it covers
    QList<QStringList> rowKeys, columnKeys;
    if (r.contiguous) rowKeys << prefix(r.keys);
    else
        for (int i : r.tuples) rowKeys << m_tab.rows[i].keys;
    if (c.contiguous) columnKeys << prefix(c.keys);
    else
        for (int i : c.tuples) columnKeys << m_tab.columns[i].keys;
    // Other cells sum over every pair of covered row and column tuples, skipping null cells.
    const bool count = m_tab.isCount.value(total);
    double sum = 0;
    bool has = false;
    for (const QStringList& rk : rowKeys)
        for (const QStringList& ck : columnKeys) {
            const QVariant v = m_tab.value(rk, ck, total);
            if (v.isValid() && !v.isNull()) {
                sum += v.toDouble();
                has = true;
            }
        }
    // A count gives an integer, 0 when no cell had a value; other measures give null then.
    if (count) return QVariant(qint64(sum));
    return has ? QVariant(sum) : QVariant();
}

// Formats a value by a small subset of number formats; an invalid or null value gives empty text.
QString PivotModel::formatNumber(const QVariant& value, const QString& numberFormat)
{
    if (!value.isValid() || value.isNull()) return {};
    const double v = value.toDouble();
    const QLocale locale = vb::numberLocale();  // as the sheet shows numbers
    const QString f = numberFormat.trimmed();
    // Decimals are the 0 and # right after the first dot: "#,##0.00" gives 2, "0%" gives 0.
    auto decimalsOf = [](const QString& pattern) {
        const qsizetype dot = pattern.indexOf(QLatin1Char('.'));
        if (dot < 0) return 0;
        int n = 0;
        for (qsizetype i = dot + 1; i < pattern.size() && (pattern[i] == QLatin1Char('0') || pattern[i] == QLatin1Char('#')); ++i) ++n;
        return n;
    };
    // General or no format: up to 15 significant digits, no grouping.
    if (f.isEmpty() || f.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        return plain.toString(v, 'g', 15);
    }
    // Percent: the value times 100 with the format's decimals and no grouping; 0.1234 with "0.0%"
    // formats 12.34 to one decimal.
    if (f.endsWith(QLatin1Char('%'))) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        return plain.toString(vb::RoundShown(v * 100, decimalsOf(f)), 'f', decimalsOf(f)) + QLatin1Char('%');
    }
    QLocale out = locale;
    // Group separators appear only when the format has a comma.
    if (!f.contains(QLatin1Char(','))) out.setNumberOptions(QLocale::OmitGroupSeparator);
    else out.setNumberOptions(QLocale::DefaultNumberOptions);
    return out.toString(vb::RoundShown(v, decimalsOf(f)), 'f', decimalsOf(f));
}

QString PivotModel::text(int rowItem, int columnItem, int total) const
{
    // An unknown total index gives empty text.
    const PivotTotal* t = this->total(total);
    return t ? formatNumber(value(rowItem, columnItem, total), t->m_numberFormat) : QString();
}

// ---- the layout as XML ----------------------------------------------------------------

QString PivotModel::XMLData() const
{
    // Writes the layout as XML text: connection, data member, title bar and options, then, when a
    // cube is bound, the axis fields, totals and filters. setXMLData reads this same form.
    QString x;
    x += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PivotLayout version=\"1\">\n");
    // The connection string once, as it stands, so the folder or server in it can be found
    // and replaced by an exact text search.
    QString cs = m_connectionString + QLatin1Char(';');
    // A CDATA section cannot hold "]]>", so each one is split across two sections; the reader
    // joins them again.
    cs.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    // setXMLData drops one trailing ';', undoing the one added here.
    x += QLatin1String("<Connection><![CDATA[") + cs + QLatin1String("]]></Connection>\n");
    auto attr = [](const char* name, const QString& value) -> QString {
        return QLatin1Char(' ') + QLatin1String(name) + QLatin1String("=\"") + layoutXmlText(value) + QLatin1Char('"');
    };
    x += QLatin1String("<DataMember") + attr("name", m_dataMember) + QLatin1String("/>\n");
    x += QLatin1String("<TitleBar") + attr("caption", m_title) + attr("visible", flag(m_titleVisible)) +
         QLatin1String("/>\n");
    x += QLatin1String("<Options") + attr("allowDetails", flag(m_allowDetails)) + attr("fieldList", flag(m_displayFieldList)) +
         attr("toolbox", flag(m_displayToolbox)) + attr("subtotals", flag(m_subtotals)) +
         attr("grandTotals", flag(m_grandTotals)) + attr("maxWidth", QString::number(m_maxWidth)) +
         attr("maxHeight", QString::number(m_maxHeight)) + QLatin1String("/>\n");
    if (m_cube) {
        const auto& dims = m_cube->dimensions();
        for (PivotArea a : {PivotArea::Row, PivotArea::Column, PivotArea::Filter}) {
            x += QLatin1String("<Axis") + attr("area", QLatin1String(areaName(a)));
            // Only the row and column axes carry the empty-members flag.
            if (a != PivotArea::Filter)
                x += attr("displayEmptyMembers", flag(a == PivotArea::Row ? m_rowEmpty : m_columnEmpty));
            x += QLatin1String(">\n");
            for (const PivotField& f : fields(a)) {
                const olap::Dimension& dim = dims[f.dimension];
                x += QLatin1String("<Field") + attr("dimension", dim.name) + attr("level", dim.levels[f.level].name) +
                     attr("expandAll", flag(f.expandAll)) + QLatin1String(">\n");
                // QSet order is not defined, so the marks are sorted to make the text repeatable.
                QStringList expanded(f.expanded.begin(), f.expanded.end());
                expanded.sort();
                for (const QString& e : expanded) {
                    const int l = e.section(kSep, 0, 0).toInt();
                    // Marks for a level the dimension no longer has are left out.
                    if (l < 0 || l >= dim.levels.size()) continue;
                    // section(kSep, 1) takes everything after the first separator, so a key
                    // holding U+001F is written whole.
                    x += QLatin1String("<Expanded") + attr("level", dim.levels[l].name) + attr("key", e.section(kSep, 1)) +
                         QLatin1String("/>\n");
                }
                x += QLatin1String("</Field>\n");
            }
            x += QLatin1String("</Axis>\n");
        }
        x += QLatin1String("<Data>\n");
        for (const auto& t : m_totals)
            x += QLatin1String("<Total") + attr("measure", t->m_measure) + attr("caption", t->m_caption) +
                 attr("numberFormat", t->m_numberFormat) + QLatin1String("/>\n");
        x += QLatin1String("</Data>\n");
        for (const PivotFilter& f : m_filters) {
            x += QLatin1String("<Filter") + attr("dimension", dims[f.dimension].name) +
                 attr("level", dims[f.dimension].levels[f.level].name) + QLatin1String(">\n");
            for (const QString& k : f.keys) x += QLatin1String("<Member") + attr("key", k) + QLatin1String("/>\n");
            x += QLatin1String("</Filter>\n");
        }
    }
    x += QLatin1String("</PivotLayout>\n");
    return x;
}

// Holds everything parsed from the XML until binding succeeds, so a failure leaves the model
// untouched. Defaults match those setXMLData gives missing attributes.
struct PivotModel::Layout {
    QString connection;
    bool hasConnection = false;
    QString dataMember;
    QString title;
    bool titleVisible = true;
    bool allowDetails = false, fieldList = false, toolbox = false, subtotals = true, grandTotals = true;
    int maxWidth = 32767, maxHeight = 32767;
    bool rowEmpty = false, columnEmpty = false;
    struct Field {
        QString area, dimension, level;
        bool expandAll = false;
        QList<QPair<QString, QString>> expanded;  // level, key
    };
    QList<Field> fields;
    struct Total {
        QString measure, caption, numberFormat;
    };
    QList<Total> totals;
    struct Filter {
        QString dimension, level;
        QStringList keys;
    };
    QList<Filter> filters;
};

// Replaces the whole layout from the form XMLData writes: parse into a Layout, bind to the
// connection it names, then take everything over and rebuild.
void PivotModel::setXMLData(const QString& xml)
{
    auto unusable = [](const QString& why) {
        fail(pivot::NoInterface, QStringLiteral("The pivot table layout cannot be read: %1").arg(why));
    };
    Layout lay;
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement() || r.name() != QLatin1String("PivotLayout")) unusable(QStringLiteral("no pivot table layout"));
    // A missing or empty attribute gives the default; any text other than "1" is false.
    auto on = [&](const char* name, bool def) {
        const QStringView v = r.attributes().value(QLatin1String(name));
        return v.isEmpty() ? def : v == QLatin1String("1");
    };
    // Unparsable numbers give the default.
    auto number = [&](const char* name, int def) {
        bool ok = false;
        const int v = r.attributes().value(QLatin1String(name)).toInt(&ok);
        return ok ? v : def;
    };
    QString area;
    // Every start element is looked at wherever it stands; Field takes the area of the latest
    // Axis, Expanded joins the latest Field and Member the latest Filter, so document order
    // matters.
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const auto n = r.name();
        const auto attrs = r.attributes();
        auto a = [&](const char* name) { return attrs.value(QLatin1String(name)).toString(); };
        if (n == QLatin1String("Connection")) {
            // readElementText returns the joined text of the split CDATA sections.
            lay.connection = r.readElementText();
            lay.hasConnection = true;
        } else if (n == QLatin1String("DataMember")) {
            lay.dataMember = a("name");
        } else if (n == QLatin1String("TitleBar")) {
            lay.title = a("caption");
            lay.titleVisible = on("visible", true);
        } else if (n == QLatin1String("Options")) {
            lay.allowDetails = on("allowDetails", false);
            lay.fieldList = on("fieldList", false);
            lay.toolbox = on("toolbox", false);
            lay.subtotals = on("subtotals", true);
            lay.grandTotals = on("grandTotals", true);
            lay.maxWidth = number("maxWidth", 32767);
            lay.maxHeight = number("maxHeight", 32767);
        } else if (n == QLatin1String("Axis")) {
            area = a("area");
            if (area == QLatin1String("row")) lay.rowEmpty = on("displayEmptyMembers", false);
            if (area == QLatin1String("column")) lay.columnEmpty = on("displayEmptyMembers", false);
        } else if (n == QLatin1String("Field")) {
            lay.fields.append({area, a("dimension"), a("level"), on("expandAll", false), {}});
        } else if (n == QLatin1String("Expanded")) {
            if (!lay.fields.isEmpty()) lay.fields.last().expanded.append({a("level"), a("key")});
        } else if (n == QLatin1String("Total")) {
            lay.totals.append({a("measure"), a("caption"), a("numberFormat")});
        } else if (n == QLatin1String("Filter")) {
            lay.filters.append({a("dimension"), a("level"), {}});
        } else if (n == QLatin1String("Member")) {
            if (!lay.filters.isEmpty()) lay.filters.last().keys << a("key");
        }
    }
    // Malformed XML, or a layout without Connection, raises NoInterface.
    if (r.hasError()) unusable(r.errorString());
    if (!lay.hasConnection) unusable(QStringLiteral("no connection"));
    QString cs = lay.connection;
    // Drops the one ';' XMLData added.
    if (cs.endsWith(QLatin1Char(';'))) cs.chop(1);

    // Bind to the connection the layout names; a failure leaves everything as it was.
    std::shared_ptr<const olap::Cube> cube = m_cube;
    std::shared_ptr<const olap::Connection> server = m_server;
    // The layout names another cube on the server already bound.
    const bool otherServerCube = server && cube && unbracket(lay.dataMember).compare(cube->name(), Qt::CaseInsensitive) != 0;
    // The current binding is reused when the connection text is the same and its cube fits;
    // otherwise a new connection is opened, and its failures propagate before any member changes.
    if (cs != m_connectionString || !cube || otherServerCube) {
        server.reset();
        if (cs.trimmed().isEmpty()) {
            cube.reset();
        } else {
            auto connection = std::make_shared<olap::Connection>();
            connection->Open(providerPart(cs));
            if (connection->isServer()) {
                server = connection;
                cube.reset();
                // On a server with no data member the layout binds without a cube.
                if (!lay.dataMember.isEmpty()) {
                    try {
                        cube = connection->cube(unbracket(lay.dataMember));
                    } catch (const vb::Error& e) {
                        if (e.number() == olap::err::NoCube)
                            fail(pivot::NoCube, QStringLiteral("The connection has no cube %1.").arg(lay.dataMember));
                        throw;
                    }
                }
            } else {
                cube = connection->cube();
            }
        }
    }
    QString member;
    // The named cube must be the bound one in any letter case; the stored name takes the cube's
    // spelling.
    if (cube && !lay.dataMember.isEmpty()) {
        if (unbracket(lay.dataMember).compare(cube->name(), Qt::CaseInsensitive) != 0)
            fail(pivot::NoCube, QStringLiteral("The connection has no cube %1.").arg(lay.dataMember));
        member = cube->name();
    }

    // Everything read; now take it over. Fields, members and measures that the cube no
    // longer has are left out.
    m_connectionString = cs;
    m_cube = cube;
    m_server = server;
    m_dataMember = member;
    m_title = lay.title;
    m_titleVisible = lay.titleVisible;
    m_allowDetails = lay.allowDetails;
    m_displayFieldList = lay.fieldList;
    m_displayToolbox = lay.toolbox;
    m_subtotals = lay.subtotals;
    m_grandTotals = lay.grandTotals;
    m_maxWidth = lay.maxWidth;
    m_maxHeight = lay.maxHeight;
    m_rowEmpty = lay.rowEmpty;
    m_columnEmpty = lay.columnEmpty;
    // The layout starts empty and is filled only with what the bound cube still has.
    m_rows.clear();
    m_columns.clear();
    m_filterFields.clear();
    m_filters.clear();
    m_totals.clear();
    if (isBound()) {
        const auto& dims = m_cube->dimensions();
        QSet<int> placed;
        for (const Layout::Field& f : lay.fields) {
            const int d = dimensionIndex(f.dimension);
            const int l = levelIndex(d, f.level);
            // A dimension is placed once, the first entry winning; unknown dimensions, levels or
            // areas are skipped.
            if (d < 0 || l < 0 || placed.contains(d)) continue;
            const PivotArea a = f.area == QLatin1String("row")      ? PivotArea::Row
                                : f.area == QLatin1String("column") ? PivotArea::Column
                                : f.area == QLatin1String("filter") ? PivotArea::Filter
                                                                    : PivotArea::None;
            if (a == PivotArea::None) continue;
            // expanded starts empty and gets only marks whose level and member still exist.
            PivotField field{d, l, {}, f.expandAll};
            for (const auto& [level, key] : f.expanded) {
                const int el = levelIndex(d, level);
                if (el >= 0 && dims[d].levels[el].byKey.contains(key)) field.expanded.insert(expandKey(el, key));
            }
            fieldList(a).append(field);
            placed.insert(d);
        }
        for (const Layout::Total& t : lay.totals) {
            const auto& ms = m_cube->measures();
            // Measures match by exact name here; a measure already taken is skipped, and caption
            // and format are used as saved.
            const auto it = std::find_if(ms.begin(), ms.end(), [&](const olap::MeasureDef& m) { return m.name == t.measure; });
            if (it == ms.end()) continue;
            if (std::any_of(m_totals.begin(), m_totals.end(), [&](const auto& x) { return x->m_measure == t.measure; })) continue;
            auto total = std::make_unique<PivotTotal>();
            total->m_model = this;
            total->m_measure = t.measure;
            total->m_caption = t.caption;
            total->m_numberFormat = t.numberFormat;
            m_totals.push_back(std::move(total));
        }
        for (const Layout::Filter& f : lay.filters) {
            const int d = dimensionIndex(f.dimension);
            const int l = levelIndex(d, f.level);
            if (d < 0 || l < 0) continue;
            QStringList keys;
            for (const QString& k : f.keys) {
                if (dims[d].levels[l].byKey.contains(k)) {
                    keys << k;
                    continue;
                }
                // A cube built again takes values that differ only in letter case for one
                // member, as the reports database does: a key saved for another spelling of it
                // finds that member.
                for (const olap::Member& m : dims[d].levels[l].members)
                    if (m.key.compare(k, Qt::CaseInsensitive) == 0) {
                        keys << m.key;
                        break;
                    }
            }
            // Case folding can map two saved keys to one member, so duplicates are removed.
            keys.removeDuplicates();
            // a filter whose members are all gone keeps nothing out rather than everything
            if (!keys.isEmpty()) m_filters.append(PivotFilter{d, l, keys});
        }
    }
    // A single rebuild once everything is set.
    refresh();
}

}  // namespace owc
