#pragma once
// A date and time editor that may also hold no value. Blank, it shows a text of its own (a
// stored text that is no moment, or nothing) instead of a date; the user's first step, key or
// calendar pick gives it a value, starting from the current moment. Values are wall-clock
// texts, kept free of time zones and daylight-saving gaps, and shown with Latin digits
// whatever the user's locale.

#include <QDateTimeEdit>

class TDateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);

    // Holds no value and shows the text instead (nothing for an empty text).
    void SetBlank(const QString& shownText);
    bool IsBlank() const { return blank_; }
    // Holds the moment (only its time, in a picker of times alone); a moment outside the
    // editor's range is refused and answers false.
    bool SetMoment(const QDateTime& moment);
    // The local wall-clock time to the second, marked UTC: the editor holds plain wall-clock
    // values and never converts between zones.
    static QDateTime Now();

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Leaves the blank state at the current moment.
    void TakeValue();
    void ValueChanged();

    bool blank_ = false;
    bool settingBlank_ = false;
};
