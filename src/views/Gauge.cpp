/*
 * Draws a progress gauge. The setters keep minimum ≤ progress ≤ maximum and request a repaint only
 * on a real change, and PercentDone turns the progress into a whole percentage. Picture composes
 * the whole gauge off-screen in an RGB image, which paintEvent copies to the widget in one call.
 * Picture fills the image black, paints the chosen kind inside the border, then lets PaintText
 * invert the pixels under the percentage text.
 */
#include "views/Gauge.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    resize(100, 100);
    // The whole picture is copied each time; nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetMinValue(int value) {
    if (value == minValue_)
        return;
    // Equal values have already returned early, so only a minimum strictly above the maximum is
    // refused, and nothing changes when it throws.
    if (value > maxValue_)
        throw EGaugeRangeError();
    minValue_ = value;
    // Pulls the progress up into the new range: with progress 10, a new minimum of 30 makes it 30.
    progress_ = std::max(progress_, minValue_);
    update();
}

void TGauge::SetMaxValue(int value) {
    if (value == maxValue_)
        return;
    if (value < minValue_)
        throw EGaugeRangeError();
    maxValue_ = value;
    progress_ = std::min(progress_, maxValue_);
    update();
}

void TGauge::SetProgress(int value) {
    const int before = PercentDone();
    // Percentages are compared rather than raw values: in a range of 0..1000, going from 500 to
    // 504 stays at 50% and paints nothing.
    progress_ = std::clamp(value, minValue_, maxValue_);
    if (PercentDone() != before)
        update();
}

int TGauge::PercentDone() const {
    // An empty range gives 0 instead of dividing by zero. Otherwise, with a range of 0..200 and
    // progress 50, the result is 50*100/200 = 25; the division truncates, so 199 shows 99.
    if (maxValue_ == minValue_)
        return 0;
    // In 64 bits: the range of two ints times 100 does not fit in 32.
    return static_cast<int>(static_cast<int64_t>(progress_ - int64_t{minValue_}) * 100 /
                            (int64_t{maxValue_} - minValue_));
}

void TGauge::SetKind(TGaugeKind kind) {
    if (kind != kind_) {
        kind_ = kind;
        update();
    }
}

void TGauge::SetShowText(bool showText) {
    if (showText != showText_) {
        showText_ = showText;
        update();
    }
}

void TGauge::SetBorderStyle(TGaugeBorderStyle style) {
    if (style != borderStyle_) {
        borderStyle_ = style;
        update();
    }
}

void TGauge::SetForeColor(const QColor& color) {
    if (color != foreColor_) {
        foreColor_ = color;
        update();
    }
}

void TGauge::SetBackColor(const QColor& color) {
    if (color != backColor_) {
        backColor_ = color;
        update();
    }
}

QImage TGauge::Picture() const {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QRect inner = image.rect();
    // With a single border the inner area shrinks by one pixel on each side, leaving the black
    // fill as a one-pixel frame.
    if (borderStyle_ == TGaugeBorderStyle::bsSingle)
        inner.adjust(1, 1, -1, -1);
    // A bordered gauge 2 pixels or less across has no inner area and is returned as the black
    // frame alone.
    if (inner.isEmpty())
        return image;

    const int percent = PercentDone();
    QPainter painter(&image);
    painter.fillRect(inner, backColor_);
    switch (kind_) {
    case TGaugeKind::gkText:
        break;
    case TGaugeKind::gkHorizontalBar: {
        // The bar width is truncated: an inner width of 98 at 50% gives 49 pixels, and anything
        // under 1 pixel draws nothing.
        const int width = inner.width() * percent / 100;
        if (width >= 1)
            painter.fillRect(QRect(inner.left(), inner.top(), width, inner.height()), foreColor_);
        break;
    }
    case TGaugeKind::gkVerticalBar: {
        // The vertical bar grows upward from the bottom, its top at bottom()+1-height: an inner
        // height of 98 at 25% gives 24 rows ending at the inner area's last row.
        const int height = inner.height() * percent / 100;
        if (height >= 1)
            painter.fillRect(QRect(inner.left(), inner.bottom() + 1 - height, inner.width(), height),
                             foreColor_);
        break;
    }
    case TGaugeKind::gkPie: {
        // A slice from twelve o'clock, clockwise.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::black);
        painter.setBrush(backColor_);
        painter.drawEllipse(inner.adjusted(0, 0, -1, -1));
        painter.setBrush(foreColor_);
        // Qt angles are in sixteenths of a degree, and a negative span runs clockwise. 90*16
        // starts at twelve o'clock, and 25% gives a span of -1440, a quarter turn. The rectangle
        // is shrunk by one pixel so the outline's right and bottom edges stay inside.
        painter.drawPie(inner.adjusted(0, 0, -1, -1), 90 * 16, -percent * 360 * 16 / 100);
        break;
    }
    case TGaugeKind::gkNeedle: {
        // A half dial over the bottom edge; the needle sweeps from left (0%) to right (100%).
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(inner.center().x() + 0.5, inner.bottom());
        // The radius fits both the half width and the full height, less one for the pen: a 98 by
        // 98 inner area gives min(49, 98) - 1 = 48.
        const double radius = std::min(inner.width() / 2.0, double(inner.height())) - 1;
        // The angle runs from pi at 0% (pointing left), through pi/2 at 50% (straight up), to 0 at
        // 100%; the y offset is negated because screen y grows downward.
        const double angle = M_PI * (1.0 - percent / 100.0);
        painter.setPen(QPen(foreColor_, 2));
        painter.drawLine(centre, centre + QPointF(radius * std::cos(angle), -radius * std::sin(angle)));
        break;
    }
    }
    // The painter is ended before PaintText, which writes into the same image's pixels directly.
    painter.end();
    if (showText_)
        PaintText(image, inner);
    return image;
}

void TGauge::PaintText(QImage& image, const QRect& inner) const {
    // White text combined by exclusive-or turns every text pixel into the inverse of what lies
    // beneath it. Smoothed edges would blend instead of invert, so the text is drawn unsmoothed,
    // as a mask first.
    QFont textFont = font();
    textFont.setStyleStrategy(QFont::NoAntialias);
    // The mask has the picture's size, so the scan lines of mask and picture line up pixel for
    // pixel.
    QImage mask(image.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setFont(textFont);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, QString::asprintf("%d%%", PercentDone()));
    painter.end();
    // Only the inner area is scanned, so the border frame is never inverted.
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        const auto* text = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The exclusive-or flips red, green and blue and keeps the top byte: a black bar pixel
        // becomes white, and a white background pixel becomes black.
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (qAlpha(text[x]) != 0)
                pixels[x] ^= 0x00FFFFFF;
    }
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter(this).drawImage(0, 0, Picture());
}
