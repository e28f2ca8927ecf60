/*
 * A line edit that holds a date, or a date and time, in m_value and shows it in the time locale's
 * short date and time forms; m_shown keeps the text last formatted from it. Typed text is read
 * through ReadDateTime by commit, which runs on leaving the field, on Enter and before a step;
 * text it cannot read brings a message and the shown value back. Up and Down step the field under
 * the cursor, found by partsOf. The trailing button, Alt+Down or F4 open a calendar. Every change
 * of value goes through take, which alone emits the change signals.
 */
#include "platform/vb/datefield.h"

#include "platform/vb/conversions.h"
#include "platform/vb/localtime.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPolygonF>
#include <QWidgetAction>

namespace vb {
namespace {

// The drop-down mark of the calendar button: a small triangle in the colour of the text.
QIcon dropMark(const QColor& colour) {
    QPixmap mark(16, 16);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The triangle's top edge runs from x 3.5 to 12.5 at y 6 and its tip is at (8, 11): a mark
    // that points down, centred in the 16-pixel square.
    p.drawPolygon(QPolygonF({QPointF(3.5, 6), QPointF(12.5, 6), QPointF(8, 11)}));
    return QIcon(mark);
}

}  // namespace

DateField::DateField(QWidget* parent, bool withTime) : QLineEdit(parent), m_withTime(withTime) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The mark's colour is taken from the palette once, here.
    auto* drop = addAction(dropMark(palette().color(QPalette::Text)), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("showCalendar"));
    drop->setToolTip(tr("Calendar"));
    connect(drop, &QAction::triggered, this, &DateField::showCalendar);
}

QString DateField::timePattern(const QDateTime& value) const {
    QString timeFormat = TimeFormat(timeLocale(), QLocale::ShortFormat);
    const qsizetype minutes = timeFormat.indexOf(QLatin1String("mm"));
    // Seconds are added only when the value has them, and only after an "mm" that has a separator
    // before it. For "h:mm AP" and 9:30:15 the ':' before "mm" is copied, giving "h:mm:ss AP", so
    // the value is not shown cut to minutes.
    if ((value.time().second() != 0 || value.time().msec() != 0) && minutes > 0 && !timeFormat.contains(QLatin1String("ss")))
        timeFormat.insert(minutes + 2, timeFormat.at(minutes - 1) + QStringLiteral("ss"));
    return timeFormat;
}

QString DateField::pattern(const QDateTime& value) const {
    const QString date = win::shortDateFormat(timeLocale());
    // This must build the same pattern that format writes with, or partsOf pairs fields with the
    // wrong runs of text.
    return m_withTime ? date + QLatin1Char(' ') + timePattern(value) : date;
}

QString DateField::format(const QDateTime& value) const {
    // A value that is not valid shows as an empty field.
    if (!value.isValid()) return {};
    const QLocale locale = timeLocale();
    QString text = locale.toString(value.date(), win::shortDateFormat(locale));
    if (!m_withTime) return text;
    return text + QLatin1Char(' ') + locale.toString(value.time(), timePattern(value));
}

std::vector<DateField::Part> DateField::partsOf(const QDateTime& value, const QString& text) const {
    // The fields of the pattern in their order, quoted text left out.
    std::vector<Part> parts;
    // An unclosed quote skips the rest of the pattern.
    const QString p = pattern(value);
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype close = p.indexOf(QLatin1Char('\''), i + 1);
            i = close < 0 ? p.size() : close + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < p.size() && p.at(i + n) == c) ++n;
        const char l = c.toLatin1();
        Field f = None;
        // "ddd" and longer are the weekday name; "d" and "dd" are the day.
        if (l == 'd') f = n >= 3 ? Weekday : Day;
        else if (l == 'M') f = Month;
        else if (l == 'y') f = Year;
        else if (l == 'h' || l == 'H') f = Hour;
        else if (l == 'm') f = Minute;
        else if (l == 's') f = Second;
        else if (l == 'A' || l == 'a') f = AmPm;
        // "AP" or "ap" counts as one field, not as an A field followed by a letter outside any
        // field.
        if (f == AmPm && i + n < p.size() && (p.at(i + n) == QLatin1Char('P') || p.at(i + n) == QLatin1Char('p'))) ++n;
        if (f != None) parts.push_back({f, 0, 0});
        i += n;
    }
    // The runs of digits or letters of the text, one for each field.
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < text.size();) {
        const bool digit = text.at(i).isDigit();
        if (!digit && !text.at(i).isLetter()) {
            ++i;
            continue;
        }
        int n = 1;
        while (i + n < text.size() && (digit ? text.at(i + n).isDigit() : text.at(i + n).isLetter())) ++n;
        runs.emplace_back(i, n);
        i += n;
    }
    // Pattern "M/d/yyyy h:mm AP" on "12/7/2026 1:30 PM" gives six fields and six runs starting at
    // 0, 3, 5, 10, 12 and 15. A word in the text that the pattern has no field for makes the
    // counts differ, and the empty result means nothing is stepped.
    if (runs.size() != parts.size()) return {};
    for (size_t k = 0; k < parts.size(); ++k) {
        parts[k].start = runs[k].first;
        parts[k].length = runs[k].second;
    }
    return parts;
}

void DateField::showValue() {
    // stepPart finds the fields in m_shown, so it must be updated with every text shown.
    m_shown = format(m_value);
    setText(m_shown);
}

void DateField::take(const QDateTime& value) {
    const QDateTime before = m_value;
    m_value = value;
    // Whatever the user is typing stays until it is taken or refused.
    if (hasFocus() && hasTypedText()) m_shown = format(m_value);
    else showValue();
    // The validity check keeps a change between a valid and an invalid value from being taken as
    // no change.
    if (before == value && before.isValid() == value.isValid()) return;
    Q_EMIT dateTimeChanged(m_value);
    if (before.date() != value.date()) Q_EMIT dateChanged(m_value.date());
}

void DateField::setDateTime(const QDateTime& value) { take(value); }

void DateField::setDate(const QDate& date) {
    // The time of day is kept, or midnight when there is no value yet.
    take(LocalDateTime(date, m_value.isValid() ? m_value.time() : QTime(0, 0)));
}

void DateField::setTime(const QTime& time) { take(LocalDateTime(m_value.date(), time)); }

void DateField::setTimeShown(bool shown) {
    m_withTime = shown;
    // A typed text is left alone, but m_shown follows the new pattern. The width hint changes with
    // the time part, so the layout is told.
    if (!hasTypedText()) showValue();
    else m_shown = format(m_value);
    updateGeometry();
}

bool DateField::commit() {
    // m_committing is set while the message box is up, so a focus change it causes does not read
    // the same text again and raise a second box.
    if (m_committing || !hasTypedText()) return true;
    const QString typed = text();
    const auto read = ReadDateTime(typed, timeLocale());
    QDateTime value;
    // A time alone is taken only in a field that shows time, on the date already held. In a
    // date-only field a typed time is ignored and the old time of day kept.
    if (read && (read->date || m_withTime)) {
        QDate date = read->date.value_or(m_value.date());
        QTime time = m_value.isValid() ? m_value.time() : QTime(0, 0);
        if (m_withTime && read->time) {
            time = *read->time;
            // "24:00" on 7 December becomes midnight at the start of 8 December.
            if (read->dayEnd) date = date.addDays(1);
        }
        // A time the clocks skip on that day is read as every local time is, and shown as
        // the time it became (02:30 the night summer time begins shows 03:30).
        value = LocalDateTime(date, time);
    }
    if (value.isValid()) {
        take(value);
        showValue();
        return true;
    }
    m_committing = true;
    // The example is the current value, or today at 14:00, shown in both the locale's form and ISO
    // form.
    const QDateTime example = m_value.isValid() ? m_value : QDateTime(QDate::currentDate(), QTime(14, 0));
    const QString iso = example.toString(m_withTime ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    QString prompt = (m_withTime ? tr("\"%1\" cannot be read as a date and time.\nPlease type one such as %2 or %3.")
                                 : tr("\"%1\" cannot be read as a date.\nPlease type one such as %2 or %3."))
                         .arg(typed.trimmed(), format(example), iso);
    // Where the country counts its years in another calendar, the field says which it takes.
    if (const auto own = OwnCalendarOf(timeLocale()))
        prompt += QLatin1Char('\n') + tr("Dates are in the Gregorian calendar: the year %1 is %2 in the %3 calendar.")
                                         .arg(example.date().year())
                                         .arg(own->yearOf(example.date()))
                                         .arg(own->name);
    // m_shown still holds the kept value's text here; showValue below then throws away the typed
    // text.
    if (m_value.isValid()) prompt += QLatin1Char('\n') + tr("The field keeps %1.").arg(m_shown);
    win::MsgBox(prompt, win::vbExclamation);
    showValue();
    m_committing = false;
    return false;
}

void DateField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A menu or another window in front is no leaving of the field.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) commit();
}

void DateField::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) ||
        (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier)) {
        showCalendar();
        return;
    }
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        stepPart(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    // Enter is committed first and then still passed to QLineEdit, so its handling sees the text
    // already read.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) commit();
    QLineEdit::keyPressEvent(event);
}

void DateField::stepPart(int by) {
    // The part is found in the text as it was typed, where the cursor is.
    int cursor = cursorPosition();
    if (hasTypedText()) {
        const auto read = ReadDateTime(text(), timeLocale());
        // The typed text's fields are found with the pattern of the old value. Only their position
        // by order is carried over, to the same field in the text shown after commit.
        const std::vector<Part> typedParts = read && read->date ? partsOf(m_value, text()) : std::vector<Part>();
        size_t typedIndex = 0;
        for (size_t k = 0; k < typedParts.size(); ++k)
            if (typedParts[k].start <= cursor) typedIndex = k;
        // When the typed text is refused, nothing is stepped.
        if (!commit()) return;
        const std::vector<Part> shownParts = partsOf(m_value, m_shown);
        cursor = typedIndex < shownParts.size() ? shownParts[typedIndex].start : 0;
    }
    if (!m_value.isValid()) return;
    const std::vector<Part> parts = partsOf(m_value, m_shown);
    if (parts.empty()) return;
    // The part the cursor is in or just after, else the last one before it.
    size_t index = 0;
    for (size_t k = 0; k < parts.size(); ++k)
        if (parts[k].start <= cursor) index = k;
    // The cursor's offset within its part is kept, so it lands at the same place in the part after
    // the text changes.
    const int into = std::clamp(cursor - parts[index].start, 0, parts[index].length);
    const QDate date = m_value.date();
    const QTime time = m_value.time();
    QDateTime value;
    switch (parts[index].field) {
    // Days, months and years keep the time of day; hours and minutes step the time that
    // passes, so the night the clocks change steps through each hour once.
    case Day:
    case Weekday: value = LocalDateTime(date.addDays(by), time); break;
    // QDate::addMonths moves to the last day when the day does not exist: 31 January 2026 plus one
    // month is 28 February.
    case Month: value = LocalDateTime(date.addMonths(by), time); break;
    case Year: value = LocalDateTime(date.addYears(by), time); break;
    case Hour: value = m_value.addSecs(3600 * by); break;
    case Minute: value = m_value.addSecs(60 * by); break;
    case Second: value = m_value.addSecs(by); break;
    // AM/PM moves the time of day twelve hours on the same date: 9:30 becomes 21:30, and 21:30
    // becomes 9:30.
    case AmPm: value = LocalDateTime(date, time.addSecs(time.hour() < 12 ? 12 * 3600 : -12 * 3600)); break;
    case None: return;
    }
    // A step that would leave the years 100 to 9999, or give no valid time, is dropped.
    if (!value.isValid() || value.date().year() < 100 || value.date().year() > 9999) return;
    take(value);
    showValue();
    const std::vector<Part> after = partsOf(m_value, m_shown);
    if (index < after.size()) setCursorPosition(after[index].start + std::min(into, after[index].length));
}

void DateField::showCalendar() {
    // The popup is built once, so the calendar keeps the locale it had when first shown.
    if (!m_popup) {
        m_popup = new QMenu(this);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setLocale(timeLocale());
        m_calendar->setFirstDayOfWeek(timeLocale().firstDayOfWeek());
        auto* holder = new QWidgetAction(m_popup);
        holder->setDefaultWidget(m_calendar);
        m_popup->addAction(holder);
        auto pick = [this](const QDate& date) {
            m_popup->close();
            setDate(date);
            // The explicit showValue replaces any typed text, even when the picked day is the date
            // already held.
            showValue();
        };
        connect(m_calendar, &QCalendarWidget::clicked, this, pick);
        connect(m_calendar, &QCalendarWidget::activated, this, pick);
    }
    m_calendar->setSelectedDate(m_value.isValid() ? m_value.date() : QDate::currentDate());
    m_popup->popup(mapToGlobal(rect().bottomLeft()));
    m_calendar->setFocus(Qt::PopupFocusReason);
}

// The sample has two-digit day, month and hour, so the widths below allow for the most digits the
// format can show.
QString DateField::widestText() const { return format(LocalDateTime(QDate(2026, 12, 28), QTime(22, 58))); }

QSize DateField::sizeHint() const {
    QSize size = QLineEdit::sizeHint();
    const int text = fontMetrics().horizontalAdvance(widestText() + QStringLiteral("  "));
    // Room is left for the text, two blanks, the square button (about the height) and a margin,
    // but never less than half of QLineEdit's own hint.
    size.setWidth(std::max(size.width() / 2, text + size.height() + 12));
    return size;
}

QSize DateField::minimumSizeHint() const {
    QSize size = QLineEdit::minimumSizeHint();
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(widestText()) + size.height() + 8));
    return size;
}

}  // namespace vb
