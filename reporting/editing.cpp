// Editing the listed rows: a snapshot of a row before and after an edit, and the write-back
// of the change into the row's appointment at once (subject, meta values, hours); the meta
// combos over the selected row; the switch to the week grid.
//
// Each edit writes only what changed: a subject or meta edit leaves the duration alone, and
// typed hours go back through the hours conversions of the reading. Meta values are stored
// in their list's spelling, and categories that are no value of a personal meta list stay
// on the appointment; an emptied meta cell (Delete) takes its list's value out of them. A
// row of an occurrence of a series writes that occurrence only.
//
// Typed hours are read by fncParseHours alone, as the totals and the report rows read them.
// Hours that it does not read as a number, negative hours and hours that fit no duration of
// the appointment (fncHoursToMinutes) are refused with a message, and the cell is set back;
// nothing is written then. An emptied hours cell is refused the same way.
//
// Before a write the row's appointment follows its file: one deleted in the calendar, or moved
// there out of the period listed, takes no edit; a message says so, and the period is read
// again, which takes the row out of the list.
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/globals.h"
#include "common/settings/marking.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/owc/spreadsheet.h"
#include "platform/vb/conversions.h"
#include "platform/vb/localtime.h"
#include "platform/win/dialogs.h"
#include "platform/win/windows.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/rowinfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <cmath>
#include <limits>

namespace hl {
namespace {

QString cellText(const QVariant& v) {
    if (v.typeId() == QMetaType::Double) return fncHoursText(v.toDouble());
    return v.toString();
}

// Writes a text into a cell of the sheet, as that text (a leading "'" or "=" stays part of
// it), without the sheet's events acting on it.
void writeCellQuietly(const QString& address, const QString& text) {
    owc::Spreadsheet* sheet = gReportForm->exsThisWeek;
    const bool loading = blnLoading;
    const bool events = sheet->EnableEvents();
    const bool protectedSheet = sheet->ActiveSheet()->protection().Enabled;
    blnLoading = true;
    sheet->setEnableEvents(false);
    sheet->ActiveSheet()->protection().Enabled = false;
    sheet->Range(address).setValue(QString(u'\'' + text));
    sheet->ActiveSheet()->protection().Enabled = protectedSheet;
    sheet->setEnableEvents(events);
    blnLoading = loading;
}

// Sets the edited cell back to what it held before the edit: the edit of version 9 whose end
// is being handled is cancelled (its value never reaches the cell); in versions 10 and 11,
// and after a meta combo's write, the committed change is undone.
void setBackEdit() {
    if (owc::EditEvent* edit = gReportForm->pendingEdit()) {
        edit->cancel = true;
        return;
    }
    const bool loading = blnLoading;
    blnLoading = true;
    gReportForm->exsThisWeek->Undo();
    blnLoading = loading;
}

// Typed hours that cannot be taken: the cell is set back and the user told so.
void refuseHours(const QString& typed) {
    subLogStep(QStringLiteral("Refusing the hours ") + typed);
    setBackEdit();
    QString prompt = LNGFAILEDSAVEVALUE;
    if (!typed.trimmed().isEmpty()) prompt += QStringLiteral("\r\n") + typed;
    win::MsgBox(prompt, win::vbCritical, program().title);
}

}  // namespace

AppointmentFate fncRowAppointmentFate(const outlook::ItemPtr& appointment) {
    AppointmentFate fate;
    const auto item = std::dynamic_pointer_cast<outlook::AppointmentItem>(appointment);
    if (!item) return fate;
    try {
        item->followFile();
    } catch (const vb::Error&) {
        // A calendar folder that cannot be read now: the write says what is wrong.
        return fate;
    }
    if (item->gone()) {
        fate.deleted = true;
        return fate;
    }
    const QDate day = item->Start().date();
    if (dteListedStart.isValid() && dteListedEnd.isValid() && (day < dteListedStart || day > dteListedEnd)) fate.movedTo = day;
    return fate;
}

QString fncGoneClause(const AppointmentFate& fate) {
    if (fate.deleted) return QStringLiteral(" was deleted in the calendar");
    if (fate.movedTo.isValid())
        return QStringLiteral(" was moved in the calendar to ") + vb::FormatShortDate(fate.movedTo) +
               QStringLiteral(", out of the period listed");
    return {};
}

QString fncRowGoneSentence(const AppointmentFate& fate, int row, const QString& subject) {
    if (fate.deleted) return QString(LNGROWDELETED).arg(QString::number(row), subject.left(80));
    if (fate.movedTo.isValid())
        return QString(LNGROWMOVED).arg(QString::number(row), subject.left(80), vb::FormatShortDate(fate.movedTo));
    return {};
}

namespace {

// Throws RowAppointmentGone when the appointment of a sheet row was deleted in the calendar
// or moved out of the period listed since it was read.
void checkRowAppointment(const outlook::ItemPtr& appointment, int row) {
    const AppointmentFate fate = fncRowAppointmentFate(appointment);
    if (!fate.gone()) return;
    const QString subject = gOldRow && gOldRow->RowNumber == row ? gOldRow->Subject : appointment->Subject();
    throw RowAppointmentGone{fncRowGoneSentence(fate, row, subject) + QLatin1Char(' ') + LNGROWNOTWRITTEN};
}

// A row whose appointment is gone: the edit is set back, the user told, and the period read
// again once the edit's event is over, which takes the row out of the list.
void takeOutRow(const RowAppointmentGone& gone) {
    subLogStep(QStringLiteral("Taking out a row: ") + gone.why);
    setBackEdit();
    win::MsgBox(gone.why, win::vbExclamation, program().title);
    QTimer::singleShot(0, gReportForm, [] {
        if (gReportForm) subGetData();
    });
}

enum class Change { Meta, Hours, Subject };

// Writes one change of gNewRow into the appointment of a sheet row; false when a meta value
// is not a value of its list (nothing is written then).
bool saveChange(Change change, const QVariant& value, const cMetaDictionary* dictionary, int row) {
    subLogStep(QStringLiteral("Saving the value ") + cellText(value) + QStringLiteral(" to the appointment in the calendar"));
    // A meta value must be a value of its list; the empty value takes the list's value out
    // of the appointment (the Delete key, or an emptied cell).
    if (change == Change::Meta &&
        (!dictionary || (!value.toString().isEmpty() && !dictionary->MetaDic.Exists(value.toString()))))
        return false;
    const outlook::ItemPtr appointment = rowItem(row);
    if (!appointment || !gNewRow) return false;
    bool write = false;
    switch (change) {
    case Change::Meta: {
        // Stored in the list's own spelling; the appointment's other categories stay.
        const QString spelled = value.toString().isEmpty() ? QString() : dictionary->MetaDic.Item(value.toString()).MetaName;
        const QString columns = QStringLiteral("bcd");
        for (qsizetype k = 0; k < gNewRow->Marking.colMarkings.size() && k < gPersonal->MetaDataLists.size(); ++k) {
            cMetaData& m = gNewRow->Marking.colMarkings[k];
            if (&gPersonal->MetaDataLists.at(k) != dictionary) continue;
            if (m.MetaName.compare(value.toString(), Qt::CaseInsensitive) != 0 || m.MetaName == spelled) continue;
            m.MetaName = spelled;
            if (owc::EditEvent* edit = gReportForm->pendingEdit(); edit && edit->area.col1 == k + 2) edit->finalValue = spelled;
            else if (k < 3) writeCellQuietly(columns.at(k) + QString::number(row), spelled);
        }
        const QString categories = categoriesWith(appointment->Categories(), gNewRow->Marking);
        if (categories != appointment->Categories()) {
            appointment->setCategories(categories);
            write = true;
        }
        break;
    }
    case Change::Hours: {
        const auto hours = fncParseHours(cellText(value));
        if (!hours || *hours < 0) return false;
        const int current = appointment->Duration();
        // Hours that the appointment already shows leave its duration alone; others go back
        // through the conversions of the reading, and only when they fit a duration of it.
        const std::optional<int> minutes = fncHoursText(fncDurationToHours(current)) == fncHoursText(*hours)
                                               ? std::optional<int>(current)
                                               : fncHoursToMinutes(*hours, appointment);
        if (!minutes) return false;
        if (*minutes != current) {
            if (appointment->AllDayEvent() && (*minutes % 1440 != 0 || *minutes == 0)) appointment->setAllDayEvent(false);
            appointment->setDuration(*minutes);
            write = true;
        }
        // The cell shows the hours as the reading writes them.
        const QString text = fncHoursText(fncDurationToHours(*minutes));
        if (owc::EditEvent* edit = gReportForm->pendingEdit(); edit && edit->area.col1 == 6) edit->finalValue = text;
        else if (cellText(gNewRow->Hours) != text) writeCellQuietly(QStringLiteral("f%1").arg(row), text);
        gNewRow->Hours = text;
        break;
    }
    case Change::Subject:
        if (appointment->Subject() != value.toString()) {
            appointment->setSubject(value.toString());
            write = true;
        }
        break;
    }
    if (write) {
        try {
            appointment->Close(outlook::olSave);
        } catch (const vb::Error&) {
            // Deleted in the calendar since the check: said as such, else the error it is.
            checkRowAppointment(appointment, row);
            throw;
        }
    }
    return true;
}

}  // namespace

std::optional<int> fncHoursToMinutes(double hours, const outlook::ItemPtr& appointment) {
    if (!std::isfinite(hours) || hours < 0) return std::nullopt;
    const double convert24Hours = fncConvert24Hours();
    const double lunch = fncRemoveLunchHours();
    const int current = appointment ? appointment->Duration() : 0;
    double minutes = hours * 60.0;
    // Days of an appointment of whole days stay whole days.
    bool wholeDays = false;
    if (gPersonal->Convert24 && current > 0 && current % 1440 == 0 && convert24Hours > 0) {
        const double days = hours / convert24Hours;
        if (days >= 1 && std::fabs(days - std::round(days)) < 1e-9) {
            minutes = std::round(days) * 1440.0;
            wholeDays = true;
        }
    }
    // The lunch was taken off appointments longer than 7 hours and shorter than a day.
    if (!wholeDays && gPersonal->RemoveLunch && (hours + lunch) > 7 && (hours + lunch) * 60.0 < 1440)
        minutes = (hours + lunch) * 60.0;
    // A duration is a 32-bit count of minutes.
    if (!(minutes <= double(std::numeric_limits<int>::max()))) return std::nullopt;
    const qint64 whole = vb::RoundHalfEven(minutes);
    if (whole < 0 || whole > std::numeric_limits<int>::max()) return std::nullopt;
    // The reading must show the appointment with the typed hours again.
    if (fncHoursText(fncDurationToHours(double(whole))) != fncHoursText(hours)) return std::nullopt;
    return int(whole);
}

std::shared_ptr<cRowInfo> fncGetRowInfo(const owc::Range& range) {
    auto info = std::make_shared<cRowInfo>();
    bool failed = false;
    const int n = range.Row();
    owc::Spreadsheet* sheet = gReportForm->exsThisWeek;
    owc::Range row = sheet->Range(QStringLiteral("a%1:g%1").arg(n));
    failed |= !resumeNext([&] { info->Subject = row.Cells(1, 1).Text(); });
    failed |= !resumeNext([&] {
        info->Marking.colMarkings.clear();
        for (qsizetype k = 1; k <= gPersonal->MetaDataLists.size(); ++k) {
            cMetaData value;
            value.MetaName = row.Cells(1, int(k) + 1).Text();
            info->Marking.colMarkings << value;
        }
    });
    info->RowNumber = qint16(n);
    failed |= !resumeNext([&] {
        const QDate day = fncDayKeyDate(row.Cells(1, 5).Text());
        if (!day.isValid() && !row.Cells(1, 5).Text().isEmpty())
            throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch: no day"));
        info->StartTime = vb::LocalDateTime(day);
    });
    failed |= !resumeNext([&] { info->Hours = row.Cells(1, 6).Value(); });
    failed |= !resumeNext([&] {
        const QString posted = row.Cells(1, 7).Text();
        // The cell shows the report date in the user's short date format.
        if (const auto when = fncReadReportDate(posted)) info->Posted = vb::LocalDateTime(when->date());
    });
    if (failed) resumeNext([] { subShowAssistantMessage(gOutlookApp.get(), LNGERRROWREAD); });
    return info;
}

void subHandleRowChange(const std::shared_ptr<cRowInfo>& oldRow, const std::shared_ptr<cRowInfo>& newRow) {
    if (!oldRow || !newRow) return;
    // A snapshot of another row says nothing about this one.
    if (oldRow->RowNumber != newRow->RowNumber) return;
    try {
        subLogStep(QStringLiteral("Handling the row change event"));
        gOldRow = oldRow;
        gNewRow = newRow;
        const int row = newRow->RowNumber;
        if (const outlook::ItemPtr appointment = rowItem(row)) checkRowAppointment(appointment, row);
        for (qsizetype k = 0; k < newRow->Marking.colMarkings.size(); ++k) {
            const QString value = newRow->Marking.colMarkings.at(k).MetaName;
            const QString before = k < oldRow->Marking.colMarkings.size() ? oldRow->Marking.colMarkings.at(k).MetaName : QString();
            if (value == before) continue;
            const cMetaDictionary* list = k < gPersonal->MetaDataLists.size() ? &gPersonal->MetaDataLists.at(k) : nullptr;
            if (!saveChange(Change::Meta, value, list, row)) {
                // Not a value of the list: the cell gets its value back.
                newRow->Marking.colMarkings[k].MetaName = before;
                setBackEdit();
                continue;
            }
            subCountSpreadSheet();
        }
        const QString typedHours = cellText(newRow->Hours);
        if (typedHours != cellText(oldRow->Hours)) {
            if (saveChange(Change::Hours, newRow->Hours, nullptr, row)) {
                subCountSpreadSheet();
            } else {
                // Hours that are no number, negative, or fit no duration of the appointment:
                // nothing is written and the cell gets its hours back.
                newRow->Hours = oldRow->Hours;
                refuseHours(typedHours);
            }
        }
        if (oldRow->Subject != newRow->Subject) {
            saveChange(Change::Subject, newRow->Subject, nullptr, row);
            subCountSpreadSheet();
        }
        // The row as it stands now is the state the next edit starts from.
        gOldRow = newRow;
    } catch (const RowAppointmentGone& gone) {
        takeOutRow(gone);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subHandleRowChange"));
    }
}

bool fncSaveChanges(const QVariant& value, const cMetaDictionary* dictionary, bool blnCheck, int row) {
    try {
        Change change = Change::Subject;
        if (blnCheck) change = Change::Meta;
        else if (gNewRow && value == gNewRow->Hours && (!gOldRow || cellText(gOldRow->Hours) != cellText(gNewRow->Hours)))
            change = Change::Hours;
        if (const outlook::ItemPtr appointment = rowItem(row)) checkRowAppointment(appointment, row);
        return saveChange(change, value, dictionary, row);
    } catch (const RowAppointmentGone& gone) {
        takeOutRow(gone);
        return false;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncSaveChanges"));
        return false;
    }
}

void subFillDropDowns() {
    try {
        ReportForm* f = gReportForm;
        const QList<cMetaDictionary>& lists = gPersonal->MetaDataLists;
        QComboBox* combos[] = {f->cmbMeta1, f->cmbMeta2, f->cmbMeta3};
        for (qsizetype k = 0; k < 3 && k < lists.size(); ++k) subFillcombo(combos[k], lists.at(k).MetaDic.Keys());
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subFillDropDowns"));
    }
}

void subPlaceMetaCombos(const cMarking& marking, int topTwips) {
    ReportForm* f = gReportForm;
    QComboBox* combos[] = {f->cmbMeta1, f->cmbMeta2, f->cmbMeta3};
    owc::Spreadsheet* sheet = f->exsThisWeek;
    // Over the meta cells B to D of the row: the columns' places found from the sheet.
    const int y = std::max(0, win::twipsToPixelsY(topTwips) - sheet->y() - (sheet->cellView() ? sheet->cellView()->mapTo(sheet, QPoint(0, 0)).y() : 0) + 2);
    const int xOffset = sheet->cellView() ? sheet->cellView()->mapTo(sheet, QPoint(0, 0)).x() : 0;
    int lefts[4] = {-1, -1, -1, -1};
    for (int x = 0; x < sheet->width(); ++x) {
        const auto r = sheet->RangeFromPoint(x, y);
        if (!r) continue;
        const int c = r->Column();
        if (c >= 2 && c <= 5 && lefts[c - 2] < 0) lefts[c - 2] = x;
    }
    const int designLeft[3] = {2640, 4320, 6000};
    for (qsizetype k = 0; k < 3 && k < marking.colMarkings.size(); ++k) {
        QComboBox* combo = combos[k];
        {
            const QSignalBlocker block(combo);
            combo->setCurrentText(marking.colMarkings.at(k).MetaName);
            const int index = combo->findText(marking.colMarkings.at(k).MetaName);
            combo->setCurrentIndex(index);
        }
        const int height = combo->height();
        int left = win::twipsToPixelsX(designLeft[k]);
        int width = win::twipsToPixelsX(1700);
        if (lefts[k] >= 0) {
            left = sheet->x() + xOffset + lefts[k];
            for (qsizetype next = k + 1; next < 4; ++next) {
                // Up to the next column in sight (a hidden column has no width).
                if (lefts[next] > lefts[k]) {
                    width = lefts[next] - lefts[k];
                    break;
                }
            }
        }
        combo->setGeometry(left, win::twipsToPixelsY(topTwips), width, height);
        // A value wider than its column shows from its first letter, not its end.
        if (QLineEdit* line = combo->lineEdit()) line->setCursorPosition(0);
        combo->show();
        combo->raise();
    }
}

void subHideMetaCombos() {
    ReportForm* f = gReportForm;
    if (!f) return;
    f->cmbMeta1->hide();
    f->cmbMeta2->hide();
    f->cmbMeta3->hide();
}

void subToggleGrid() {
    if (!gGridView) gGridView = std::make_shared<cGridView>();
    if (gReportForm->chkGrid->isChecked()) {
        blnGridMode = true;
        gGridView->subAddGrid(gReportForm);
    } else {
        blnGridMode = false;
        gGridView->subDisplayNonGridItems(true, gReportForm);
    }
}

}  // namespace hl
