#pragma once
// The pivot table component without a window: bound to a local cube by connection string and
// data member, it keeps the layout (fields on the row, column and filter axes, totals on the
// data axis, expanded members, member filters) and works out the view from the cube's cross
// tab. The widget (PivotTable, pivottable.h) shows it; the chart space can draw it.
//
// Axis items: every line of the row axis (and every column of the column axis) is an item: a
// member, the subtotal of a member whose lower members are shown, or the grand total. An
// item's keys hold, for every level queried on the axis, the member key at that level or an
// empty string where the item covers all members (a collapsed member's lower levels, or the
// levels below a subtotal).
//
// Errors are vb::Error. Setting the connection string opens the cube at once, so an unusable
// provider or a missing cube file fails there (with the provider's error numbers); a data
// member naming no cube of the connection fails with NoCube; unusable layout XML fails with
// NoInterface and leaves the view as it was. A connection string naming a database of the
// analysis server opens that database, and the data member then reads the cube of that name.
#include "platform/olap/cube.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace olap {
class Connection;
}

namespace owc {

namespace pivot {
// E_NOINTERFACE: the layout cannot be read.
inline constexpr qint32 NoInterface = static_cast<qint32>(0x80004002u);
// The data member names no cube of the connection.
inline constexpr qint32 NoCube = static_cast<qint32>(0x80040E37u);
// A field, level or measure the cube does not have, or a layout change that cannot be made.
inline constexpr qint32 BadField = static_cast<qint32>(0x80070057u);
// The picture cannot be made.
inline constexpr int CannotExport = 340;
}  // namespace pivot

enum class PivotArea { None, Row, Column, Filter, Data };

// Text for an attribute of the components' layout XML: the usual escapes, and every "*" and
// "X" as a character reference, so that a layout never holds "***" or "XXX" (which the saved
// report files use as their field separator and their data source placeholder).
QString layoutXmlText(const QString& text);

class PivotModel;

// A field placed on the row, column or filter axis: one dimension, shown from one of its
// levels down; members of a level are expanded one by one to show the level below.
struct PivotField {
    int dimension = 0;
    int level = 0;               // the first level shown
    QSet<QString> expanded;      // "level index" \x1f "member key"
    bool expandAll = false;      // every member shows the level below
};

struct PivotFilter {
    int dimension = 0;
    int level = 0;
    QStringList keys;  // the members kept
};

struct PivotItem {
    enum Kind { Member, Subtotal, GrandTotal } kind = Member;
    QStringList keys;      // see above
    QStringList captions;  // per position; only the item's own and outer positions are filled
    int position = -1;     // the position whose member this item shows (-1 for the grand total)
    bool expandable = false;
    bool expanded = false;
    bool contiguous = true;     // the filled keys form a prefix
    QVector<int> tuples;        // when not contiguous: the cross tab's tuples it covers
    // The item's text: its own member's caption, "<caption> Total" or "Grand Total".
    QString text() const;
};

class PivotTotal {
public:
    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QString NumberFormat() const { return m_numberFormat; }
    void setNumberFormat(const QString& format);
    QString measure() const { return m_measure; }

private:
    friend class PivotModel;
    PivotModel* m_model = nullptr;
    QString m_measure;
    QString m_caption;
    QString m_numberFormat;
};

class PivotTotals {
public:
    explicit PivotTotals(const PivotModel* model) : m_model(model) {}
    int Count() const;
    PivotTotal* Item(int index) const;  // from 0; vb::Error 9 outside

private:
    const PivotModel* m_model;
};

class PivotAxis {
public:
    PivotAxis(PivotModel* model, PivotArea area) : m_model(model), m_area(area) {}
    bool DisplayEmptyMembers() const;
    void setDisplayEmptyMembers(bool on);
    PivotArea area() const { return m_area; }

private:
    PivotModel* m_model;
    PivotArea m_area;
};

class PivotDataAxis {
public:
    explicit PivotDataAxis(const PivotModel* model) : m_totals(model) {}
    PivotTotals* Totals() { return &m_totals; }

private:
    PivotTotals m_totals;
};

class PivotTitleBar {
public:
    explicit PivotTitleBar(PivotModel* model) : m_model(model) {}
    QString Caption() const;
    void setCaption(const QString& caption);
    bool Visible() const;
    void setVisible(bool on);

private:
    PivotModel* m_model;
};

class PivotView {
public:
    explicit PivotView(PivotModel* model);
    PivotTitleBar* TitleBar() { return &m_titleBar; }
    // nullptr while no field stands on that axis
    PivotAxis* RowAxis();
    PivotAxis* ColumnAxis();
    PivotDataAxis* DataAxis() { return &m_dataAxis; }

private:
    PivotModel* m_model;
    PivotTitleBar m_titleBar;
    PivotAxis m_rowAxis;
    PivotAxis m_columnAxis;
    PivotDataAxis m_dataAxis;
};

class PivotModel : public QObject {
    Q_OBJECT
public:
    explicit PivotModel(QObject* parent = nullptr);
    ~PivotModel() override;

    // ---- binding
    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString& text);
    QString DataMember() const { return m_dataMember; }
    void setDataMember(const QString& cube);
    // The login of every server connection the table opens (its connection string and those
    // of the layouts it is given): a user name and password kept in memory only, never in the
    // connection string, the layout or a message. An empty user: the string's login.
    void setLogin(const QString& user, const QString& password);
    std::shared_ptr<const olap::Cube> cube() const { return m_cube; }
    bool isBound() const { return m_cube && !m_dataMember.isEmpty(); }

    // ---- options
    bool AllowDetails() const { return m_allowDetails; }
    void setAllowDetails(bool on);
    bool DisplayFieldList() const { return m_displayFieldList; }
    void setDisplayFieldList(bool on);
    bool DisplayPropertyToolbox() const { return m_displayToolbox; }
    void setDisplayPropertyToolbox(bool on);
    bool DisplaySubtotals() const { return m_subtotals; }
    void setDisplaySubtotals(bool on);
    bool DisplayGrandTotals() const { return m_grandTotals; }
    void setDisplayGrandTotals(bool on);
    int MaxWidth() const { return m_maxWidth; }
    void setMaxWidth(int pixels);
    int MaxHeight() const { return m_maxHeight; }
    void setMaxHeight(int pixels);
    PivotView* ActiveView() { return m_view.get(); }

    // ---- layout. Fields are named by dimension and level (the level empty for the
    // dimension's top level); totals by measure. A field moved to another axis leaves the
    // one it stood on; position -1 appends.
    void addField(PivotArea area, const QString& dimension, const QString& level = {}, int position = -1);
    void addTotal(const QString& measure, int position = -1);
    // Takes the dimension (or the measure) off every area.
    void removeField(const QString& dimensionOrMeasure);
    PivotArea areaOf(const QString& dimensionOrMeasure) const;
    QStringList fieldNames(PivotArea area) const;  // dimension or measure names, in order
    const QList<PivotField>& fields(PivotArea area) const;
    // Member filter on a level of a dimension: only these members (keys) count. An empty
    // list removes the filter.
    void setFilter(const QString& dimension, const QString& level, const QStringList& keys);
    QStringList filter(const QString& dimension, const QString& level) const;
    const QList<PivotFilter>& filters() const { return m_filters; }
    // Expanding a member shows the members of the level below it.
    void setExpanded(const QString& dimension, const QString& level, const QString& key, bool expanded);
    bool isExpanded(const QString& dimension, const QString& level, const QString& key) const;
    void expandAll(const QString& dimension, bool on);
    // Removes every field and total.
    void clearLayout();

    // ---- the view
    const QList<PivotItem>& rowItems() const { return m_rowItems; }
    const QList<PivotItem>& columnItems() const { return m_columnItems; }
    // The levels queried on each axis: (dimension, level) per position.
    const QList<QPair<int, int>>& rowPositions() const { return m_rowPositions; }
    const QList<QPair<int, int>>& columnPositions() const { return m_columnPositions; }
    int totalCount() const { return int(m_totals.size()); }
    PivotTotal* total(int index) const;
    // The value of a total for a row item and a column item: Null when no fact counts.
    QVariant value(int rowItem, int columnItem, int total) const;
    // The same, formatted with the total's number format.
    QString text(int rowItem, int columnItem, int total) const;
    static QString formatNumber(const QVariant& value, const QString& numberFormat);

    // ---- the whole layout as XML. Dimensions, levels and measures are saved with their names
    // and the cube's name keys, and found again by the keys where both have them.
    QString XMLData() const;
    void setXMLData(const QString& xml);
    // The names of the fields and measures the last layout set named but the cube does not have
    // (left out of the view), in the layout's order.
    QStringList missingFields() const { return m_missing; }

    // Queries the cube again and rebuilds the items (done by every change of the layout).
    void refresh();

Q_SIGNALS:
    // After every change of the view or its data.
    void changed();
    // After a change of an option that only the window shows (field list, property toolbox,
    // details, largest size): nothing of the view changed.
    void optionsChanged();

private:
    friend class PivotTotal;
    friend class PivotAxis;
    friend class PivotTitleBar;
    struct Layout;
    int dimensionIndex(const QString& name) const;
    int levelIndex(int dimension, const QString& level) const;
    QList<PivotField>& fieldList(PivotArea area);
    void rebuild();
    void notify();
    QList<PivotItem> buildItems(const QList<PivotField>& fields, const QList<QPair<int, int>>& positions,
                                const QList<olap::AxisTuple>& tuples, bool rows, bool keepEmpty) const;
    // The tuples of an axis without those whose members a member filter leaves out.
    QList<olap::AxisTuple> keptByFilters(const QList<QPair<int, int>>& positions,
                                         const QList<olap::AxisTuple>& tuples) const;
    QList<QPair<int, int>> positionsFor(const QList<PivotField>& fields) const;

    QString m_connectionString;
    QString m_loginUser;
    QString m_loginPassword;
    QString m_dataMember;
    std::shared_ptr<const olap::Cube> m_cube;
    // A connection to a server database, whose cube the data member chooses.
    std::shared_ptr<const olap::Connection> m_server;
    bool m_allowDetails = false;
    bool m_displayFieldList = false;
    bool m_displayToolbox = false;
    bool m_subtotals = true;
    bool m_grandTotals = true;
    bool m_titleVisible = true;
    QString m_title;
    int m_maxWidth = 32767;
    int m_maxHeight = 32767;
    bool m_rowEmpty = false;
    bool m_columnEmpty = false;
    QList<PivotField> m_rows, m_columns, m_filterFields;
    QList<PivotFilter> m_filters;
    QStringList m_missing;
    std::vector<std::unique_ptr<PivotTotal>> m_totals;
    std::unique_ptr<PivotView> m_view;

    olap::CrossTab m_tab;
    QList<QPair<int, int>> m_rowPositions, m_columnPositions;
    QList<PivotItem> m_rowItems, m_columnItems;
};

}  // namespace owc
