#include "views/DateTimePicker.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// The lowest moment the editor offers; while blank it holds it, shown as the blank text.
const QDateTime kBlankMoment(QDate(100, 1, 1), QTime(0, 0, 0), Qt::UTC);

} // namespace

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateTimeEdit(parent) {
    setTimeSpec(Qt::UTC);
    setLocale(QLocale::c());
    setMinimumDateTime(kBlankMoment);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, &TDateTimePicker::ValueChanged);
}

QDateTime TDateTimePicker::Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
}

void TDateTimePicker::SetBlank(const QString& shownText) {
    settingBlank_ = true;
    blank_ = true;
    // An empty special text would turn the special value off; a blank shows nothing.
    setSpecialValueText(shownText.isEmpty() ? QStringLiteral(" ") : shownText);
    setDateTime(kBlankMoment);
    settingBlank_ = false;
}

bool TDateTimePicker::SetMoment(const QDateTime& moment) {
    if (!moment.isValid())
        return false;
    QDateTime wallClock(moment.date(), moment.time(), Qt::UTC);
    // A picker of times alone is held to one day by the editor.
    if (!(displayedSections() & DateSections_Mask))
        wallClock.setDate(minimumDate());
    if (wallClock < minimumDateTime() || wallClock > maximumDateTime() || wallClock == kBlankMoment)
        return false;
    settingBlank_ = true;
    blank_ = false;
    setSpecialValueText(QString());
    setDateTime(wallClock);
    settingBlank_ = false;
    return true;
}

void TDateTimePicker::TakeValue() {
    SetMoment(Now());
}

void TDateTimePicker::ValueChanged() {
    // A calendar pick or an edit by the user: the picker holds a value from now on.
    if (blank_ && !settingBlank_) {
        blank_ = false;
        setSpecialValueText(QString());
    }
}

void TDateTimePicker::stepBy(int steps) {
    if (blank_) {
        TakeValue();
        return;
    }
    QDateTimeEdit::stepBy(steps);
}

QAbstractSpinBox::StepEnabled TDateTimePicker::stepEnabled() const {
    if (blank_)
        return StepUpEnabled | StepDownEnabled;
    return QDateTimeEdit::stepEnabled();
}

void TDateTimePicker::keyPressEvent(QKeyEvent* event) {
    // Typing into a blank picker starts from the current moment; moving the focus does not.
    if (blank_ && !event->text().isEmpty() && event->text().at(0).isPrint())
        TakeValue();
    QDateTimeEdit::keyPressEvent(event);
}

void TDateTimePicker::mousePressEvent(QMouseEvent* event) {
    QDateTimeEdit::mousePressEvent(event);
    // The calendar of a blank picker opens on the current month, not on the lowest date.
    if (blank_ && calendarPopup() && calendarWidget())
        calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
}
