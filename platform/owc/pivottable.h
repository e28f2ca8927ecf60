#pragma once
// The pivot table component: the window of a PivotModel (pivotmodel.h). It shows the title
// bar, the filter, column and row areas with the fields placed on them, the grid of the view
// (a table view, which asks only for the cells it paints, so an axis of many thousand members
// stays quick), the field list (each dimension with its levels, and the measures) and a small
// property toolbox.
//
// The user drags a dimension or a level from the field list onto the row, column or filter
// area and a measure onto the grid (the data area); a field dragged from an area onto another
// moves there, dragged anywhere else it leaves the view. Clicking a member's "+" or "-" in the
// grid's headings expands or collapses it; a field's "▾" button opens its member filter.
//
// Its toolbar and its context menu (on the grid and on the fields' buttons) show or hide the
// field list, remove a field, expand or collapse members and switch the subtotals.
//
// The widget raises changed() (no arguments) after every change of the view or its data.
#include "platform/owc/pivotmodel.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QFrame;
class QHBoxLayout;
class QBoxLayout;
class QCheckBox;
class QToolBar;
class QAction;
class QModelIndex;

namespace owc {

class PivotGridModel;

class PivotTable : public QWidget {
    Q_OBJECT
public:
    explicit PivotTable(int version, QWidget* parent = nullptr);
    ~PivotTable() override;

    int Version() const { return m_version; }
    PivotModel* model() const { return m_model; }

    // While it lives, the table says what is being read over its grid (painted at once, as
    // reading holds the event loop: events other than the user's are handled first, timers
    // among them) and the cursor shows that the program is busy.
    class ReadingNote {
    public:
        ReadingNote(PivotTable* table, const QString& text);
        ~ReadingNote();
        ReadingNote(const ReadingNote&) = delete;
        ReadingNote& operator=(const ReadingNote&) = delete;

    private:
        QPointer<QLabel> m_label;
    };

    // ---- the component's members (see PivotModel for their meaning)
    QString ConnectionString() const { return m_model->ConnectionString(); }
    void setConnectionString(const QString& text) { m_model->setConnectionString(text); }
    QString DataMember() const { return m_model->DataMember(); }
    void setDataMember(const QString& cube) { m_model->setDataMember(cube); }
    void setLogin(const QString& user, const QString& password) { m_model->setLogin(user, password); }
    PivotView* ActiveView() const { return m_model->ActiveView(); }
    QString XMLData() const { return m_model->XMLData(); }
    void setXMLData(const QString& xml) { m_model->setXMLData(xml); }
    bool AllowDetails() const { return m_model->AllowDetails(); }
    void setAllowDetails(bool on) { m_model->setAllowDetails(on); }
    bool DisplayFieldList() const { return m_model->DisplayFieldList(); }
    void setDisplayFieldList(bool on) { m_model->setDisplayFieldList(on); }
    bool DisplayPropertyToolbox() const { return m_model->DisplayPropertyToolbox(); }
    void setDisplayPropertyToolbox(bool on) { m_model->setDisplayPropertyToolbox(on); }
    // The largest size of the control, in pixels.
    int MaxWidth() const { return m_model->MaxWidth(); }
    void setMaxWidth(int pixels) { m_model->setMaxWidth(pixels); }
    int MaxHeight() const { return m_model->MaxHeight(); }
    void setMaxHeight(int pixels) { m_model->setMaxHeight(pixels); }

    // ExportPicture(file, "gif", width, height): the view as a GIF picture of that size.
    // vb::Error 340 when pictures cannot be made, 5 for another filter or a size below 1,
    // 75 when the file cannot be written.
    void ExportPicture(const QString& fileName, const QString& filterName, int width, int height);
    // The whole view drawn into an image of the given size, made smaller where it is larger:
    // every column always, the rows that stay readable (the others counted on the last line).
    QImage render(int width, int height) const;
    // The whole view as HTML tables for a printout: the title, then the grid in bands of
    // columns that fit the width in pixels, each band with the row headings.
    QString htmlTables(int width) const;
    // Test seam: makes ExportPicture raise 340, as components without picture export do.
    static void setPictureExportUnavailable(bool unavailable);

    // ---- parts of the window, for the tests that drive it
    QTreeWidget* fieldListWidget() const { return m_fieldList; }
    QWidget* dropArea(PivotArea area) const;
    QTableView* grid() const { return m_grid; }
    // The button of a field on an area (nullptr when it is not there).
    QWidget* fieldButton(const QString& dimensionOrMeasure) const;
    QWidget* filterButton(const QString& dimension) const;
    QLabel* titleBar() const { return m_title; }
    QToolBar* toolBar() const { return m_toolBar; }
    // The context menu last opened (nullptr once closed).
    QMenu* contextMenu() const { return m_menu; }
    // Opens the context menu at a place on the screen for a grid cell or a field's button.
    void showContextMenu(const QPoint& globalPos, const QModelIndex& cell, const QString& field);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kColumnWidth = 96;  // the least width of a grid column
    void modelChanged();
    // The width a grid column needs for its texts (at least kColumnWidth), and the grid's
    // columns set to it.
    int columnWidthFor(int column) const;
    void fitColumns();
    void applyOptions();
    void makeToolBar(QWidget* parent);
    // Expands (or collapses) the member chosen in the grid, or its field's members, or with
    // nothing chosen every field's.
    void expandSelected(bool on);
    struct HeadingAt {
        QString dimension, level, key;
        bool expandable = false, expanded = false;
    };
    HeadingAt headingAt(const QModelIndex& index) const;
    void fillFieldList();
    void fillAreas();
    void dropAt(const QPoint& globalPos);
    void openFilter(const QString& dimension);
    void gridClicked(const QModelIndex& index);

    int m_version;
    PivotModel* m_model;
    PivotGridModel* m_gridModel;
    QLabel* m_title;
    QFrame* m_filterArea;
    QFrame* m_columnArea;
    QFrame* m_rowArea;
    QTableView* m_grid;
    QTreeWidget* m_fieldList;
    QWidget* m_side;
    QWidget* m_toolbox;
    QCheckBox* m_subtotalBox;
    QCheckBox* m_grandTotalBox;
    QToolBar* m_toolBar = nullptr;
    QAction* m_fieldListAction = nullptr;
    QAction* m_subtotalsAction = nullptr;
    QPointer<QMenu> m_menu;
    QString m_boundCube;
    // the drag in progress: what is dragged and from where
    struct Drag {
        QString name;       // dimension or measure
        QString level;      // a level chosen in the field list
        bool measure = false;
        bool fromArea = false;
        QPoint start;
        bool moving = false;
    } m_drag;
    bool m_pressed = false;
};

}  // namespace owc
