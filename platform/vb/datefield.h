#pragma once
// The date field of every window: a line into which people type a whole date (and time), as
// they write it, with a calendar that drops down from its button (or Alt+Down, F4).
//
// The field holds a value and shows it in the user locale's short form with a four-digit
// year (and the short time, with seconds when the value has them). What is typed is read
// when the field is left (Tab, a click elsewhere, Enter) or when the window asks (commit),
// by vb::ReadDateTime: a date alone keeps the time the field had, a time alone keeps its
// date, "24:00" is the midnight after the date. Text that cannot be read is refused with a
// message that says what can be typed, and the field shows its earlier value again: it never
// takes another date than the typed one. A time the clocks skip on its day is taken as every
// local time is read (platform/vb/localtime.h) and shown as the time it became. Up and Down
// step the part under the cursor: the day, month or year (keeping the time of day), the hour
// or the minute.
#include <QDateTime>
#include <QLineEdit>
#include <vector>

class QCalendarWidget;
class QMenu;

namespace vb {

class DateField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr, bool withTime = false);

    QDateTime dateTime() const { return m_value; }
    QDate date() const { return m_value.date(); }
    QTime time() const { return m_value.time(); }
    void setDateTime(const QDateTime& value);
    void setDate(const QDate& date);
    void setTime(const QTime& time);

    // Whether the time of day is shown and typed (a field of dates alone ignores typed times).
    void setTimeShown(bool shown);
    bool timeShown() const { return m_withTime; }

    // Takes what the user typed; false (after the message, the earlier value shown again)
    // when it cannot be read. Nothing typed: true.
    bool commit();
    // The user typed text that is not yet taken.
    bool hasTypedText() const { return text() != m_shown; }

    // The drop-down calendar (for tests; open or not).
    QCalendarWidget* calendar() const { return m_calendar; }
    void showCalendar();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void dateTimeChanged(const QDateTime& value);
    void dateChanged(const QDate& date);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum Field { None, Day, Weekday, Month, Year, Hour, Minute, Second, AmPm };
    struct Part {
        Field field;
        int start;
        int length;
    };
    // The date (and time) pattern a value is shown in, and the text of the value.
    QString pattern(const QDateTime& value) const;
    QString timePattern(const QDateTime& value) const;
    QString format(const QDateTime& value) const;
    // Where each part of a value's shown text lies (none when the text is not the pattern's).
    std::vector<Part> partsOf(const QDateTime& value, const QString& text) const;
    void stepPart(int by);
    QString widestText() const;
    void take(const QDateTime& value);
    void showValue();

    QDateTime m_value;
    QString m_shown;  // the text of the value, as last shown
    bool m_withTime = false;
    bool m_committing = false;
    QMenu* m_popup = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};

}  // namespace vb
