#include "platform/vb/datefield.h"

#include "platform/vb/conversions.h"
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
    p.drawPolygon(QPolygonF({QPointF(3.5, 6), QPointF(12.5, 6), QPointF(8, 11)}));
    return QIcon(mark);
}

}  // namespace

DateField::DateField(QWidget* parent, bool withTime) : QLineEdit(parent), m_withTime(withTime) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* drop = addAction(dropMark(palette().color(QPalette::Text)), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("showCalendar"));
    drop->setToolTip(tr("Calendar"));
    connect(drop, &QAction::triggered, this, &DateField::showCalendar);
}

QString DateField::format(const QDateTime& value) const {
    if (!value.isValid()) return {};
    const QLocale locale = userLocale();
    QString text = locale.toString(value.date(), win::shortDateFormat(locale));
    if (!m_withTime) return text;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype minutes = timeFormat.indexOf(QLatin1String("mm"));
    if ((value.time().second() != 0 || value.time().msec() != 0) && minutes > 0 && !timeFormat.contains(QLatin1String("ss")))
        timeFormat.insert(minutes + 2, timeFormat.at(minutes - 1) + QStringLiteral("ss"));
    return text + QLatin1Char(' ') + locale.toString(value.time(), timeFormat);
}

void DateField::showValue() {
    m_shown = format(m_value);
    setText(m_shown);
}

void DateField::take(const QDateTime& value) {
    const QDateTime before = m_value;
    m_value = value;
    // Whatever the user is typing stays until it is taken or refused.
    if (hasFocus() && hasTypedText()) m_shown = format(m_value);
    else showValue();
    if (before == value && before.isValid() == value.isValid()) return;
    Q_EMIT dateTimeChanged(m_value);
    if (before.date() != value.date()) Q_EMIT dateChanged(m_value.date());
}

void DateField::setDateTime(const QDateTime& value) { take(value); }

void DateField::setDate(const QDate& date) {
    take(QDateTime(date, m_value.isValid() ? m_value.time() : QTime(0, 0)));
}

void DateField::setTime(const QTime& time) { take(QDateTime(m_value.date(), time)); }

void DateField::setTimeShown(bool shown) {
    m_withTime = shown;
    if (!hasTypedText()) showValue();
    else m_shown = format(m_value);
    updateGeometry();
}

bool DateField::commit() {
    if (m_committing || !hasTypedText()) return true;
    const QString typed = text();
    const auto read = ReadDateTime(typed, userLocale());
    QDateTime value;
    if (read && (read->date || m_withTime)) {
        QDate date = read->date.value_or(m_value.date());
        QTime time = m_value.isValid() ? m_value.time() : QTime(0, 0);
        if (m_withTime && read->time) {
            time = *read->time;
            if (read->dayEnd) date = date.addDays(1);
        }
        value = QDateTime(date, time);
    }
    if (value.isValid()) {
        take(value);
        showValue();
        return true;
    }
    m_committing = true;
    const QDateTime example = m_value.isValid() ? m_value : QDateTime(QDate::currentDate(), QTime(14, 0));
    const QString iso = example.toString(m_withTime ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    QString prompt = (m_withTime ? tr("\"%1\" cannot be read as a date and time.\nPlease type one such as %2 or %3.")
                                 : tr("\"%1\" cannot be read as a date.\nPlease type one such as %2 or %3."))
                         .arg(typed.trimmed(), format(example), iso);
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
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) commit();
    QLineEdit::keyPressEvent(event);
}

void DateField::showCalendar() {
    if (!m_popup) {
        m_popup = new QMenu(this);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setLocale(userLocale());
        m_calendar->setFirstDayOfWeek(userLocale().firstDayOfWeek());
        auto* holder = new QWidgetAction(m_popup);
        holder->setDefaultWidget(m_calendar);
        m_popup->addAction(holder);
        auto pick = [this](const QDate& date) {
            m_popup->close();
            setDate(date);
            showValue();
        };
        connect(m_calendar, &QCalendarWidget::clicked, this, pick);
        connect(m_calendar, &QCalendarWidget::activated, this, pick);
    }
    m_calendar->setSelectedDate(m_value.isValid() ? m_value.date() : QDate::currentDate());
    m_popup->popup(mapToGlobal(rect().bottomLeft()));
    m_calendar->setFocus(Qt::PopupFocusReason);
}

QString DateField::widestText() const { return format(QDateTime(QDate(2026, 12, 28), QTime(22, 58))); }

QSize DateField::sizeHint() const {
    QSize size = QLineEdit::sizeHint();
    const int text = fontMetrics().horizontalAdvance(widestText() + QStringLiteral("  "));
    size.setWidth(std::max(size.width() / 2, text + size.height() + 12));
    return size;
}

QSize DateField::minimumSizeHint() const {
    QSize size = QLineEdit::minimumSizeHint();
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(widestText()) + size.height() + 8));
    return size;
}

}  // namespace vb
