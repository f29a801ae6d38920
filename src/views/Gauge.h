#pragma once
// A painted gauge: a value within a range, shown as a bar (or text, a pie, a needle) with its
// percentage. The text is combined with the picture by exclusive-or, so it stays readable over
// the bar and the background alike; the picture is composed off-screen and shown in one step.

#include "base/Errors.h"

#include <QColor>
#include <QWidget>

enum class TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
enum class TGaugeBorderStyle { bsNone, bsSingle };

// A range whose minimum would lie above its maximum.
class EGaugeRangeError : public Exception {
public:
    EGaugeRangeError() : Exception("The gauge's minimum must not exceed its maximum") {}
};

class TGauge : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    // Raise EGaugeRangeError for a minimum above the maximum (or the reverse); a valid change
    // pulls Progress into the new range.
    void SetMinValue(int value);
    void SetMaxValue(int value);

    int Progress() const { return progress_; }
    // Kept within MinValue..MaxValue; repaints only when the shown percentage changes.
    void SetProgress(int value);
    // The whole part of the progress as a percentage of the range; 0 for an empty range.
    int PercentDone() const;

    TGaugeKind Kind() const { return kind_; }
    void SetKind(TGaugeKind kind);
    bool ShowText() const { return showText_; }
    void SetShowText(bool showText);
    TGaugeBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TGaugeBorderStyle style);
    QColor ForeColor() const { return foreColor_; }
    void SetForeColor(const QColor& color);
    QColor BackColor() const { return backColor_; }
    void SetBackColor(const QColor& color);

    // The whole picture of the gauge, as it is copied to the screen.
    QImage Picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintText(QImage& image, const QRect& inner) const;

    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
    TGaugeKind kind_ = TGaugeKind::gkHorizontalBar;
    bool showText_ = true;
    TGaugeBorderStyle borderStyle_ = TGaugeBorderStyle::bsSingle;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
};
