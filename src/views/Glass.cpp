/*
 * Paints a see-through widget. With the system background turned off, paintEvent combines the
 * glass colour with whatever lies beneath, using the composition or raster operation that the
 * style selects. It may then draw a one-pixel 3D edge, and only after that runs OnPaint. Each
 * setter stores its value and requests a repaint without checking whether the value changed.
 */
#include "views/Glass.h"

#include "views/UserAction.h"

#include <QPainter>

TGlass::TGlass(QWidget* parent) : QWidget(parent) {
    resize(100, 100);
    // What lies beneath is painted first; the glass only combines its colour with it.
    setAttribute(Qt::WA_NoSystemBackground);
    // Auto-filling would paint the palette's window colour first and hide what lies beneath.
    setAutoFillBackground(false);
}

void TGlass::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TGlass::SetStyle(TGlassStyle style) {
    style_ = style;
    update();
}

void TGlass::SetCtl3D(bool ctl3D) {
    ctl3D_ = ctl3D;
    update();
}

void TGlass::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    // Each style is the bitwise operation on the colour beneath (destination) and the
    // glass's colour (source); the raster operations of the painter do exactly that.
    auto combine = [&](QPainter::CompositionMode mode, const QColor& source) {
        painter.setCompositionMode(mode);
        painter.fillRect(area, source);
    };
    // This is the colour's per-channel complement: white gives black, and (10, 200, 255) gives
    // (245, 55, 0).
    const QColor inverted(255 - color_.red(), 255 - color_.green(), 255 - color_.blue());
    switch (style_) {
    case TGlassStyle::gsBlackness:
    case TGlassStyle::gsPatInvert:
        combine(QPainter::CompositionMode_Source, Qt::black);
        break;
    case TGlassStyle::gsWhiteness:
        combine(QPainter::CompositionMode_Source, Qt::white);
        break;
    case TGlassStyle::gsDstInvert:
        combine(QPainter::CompositionMode_Source, inverted);
        break;
    case TGlassStyle::gsPatCopy:
        combine(QPainter::CompositionMode_Source, color_);
        break;
    case TGlassStyle::gsMergeCopy:
    case TGlassStyle::gsSrcAnd:
        combine(QPainter::RasterOp_SourceAndDestination, color_);
        break;
    case TGlassStyle::gsMergePaint:
    case TGlassStyle::gsPatPaint:
        combine(QPainter::RasterOp_SourceOrNotDestination, color_);
        break;
    case TGlassStyle::gsNotSrcCopy:
        combine(QPainter::RasterOp_NotDestination, color_);
        break;
    case TGlassStyle::gsNotSrcErase:
        combine(QPainter::RasterOp_NotSourceAndNotDestination, color_);
        break;
    // Nothing is painted here, so what lies beneath shows unchanged.
    case TGlassStyle::gsSrcCopy:
        break;
    case TGlassStyle::gsSrcErase:
        combine(QPainter::RasterOp_NotSourceAndDestination, color_);
        break;
    case TGlassStyle::gsSrcInvert:
        combine(QPainter::RasterOp_SourceXorDestination, color_);
        break;
    case TGlassStyle::gsSrcPaint:
        combine(QPainter::RasterOp_SourceOrDestination, color_);
        break;
    }
    // Dark lines at the top and left and light lines at the bottom and right give a sunken edge.
    // The mode is reset first so the lines are drawn plainly instead of being combined by the
    // raster operation left over from the fill.
    if (ctl3D_) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(area.topLeft(), area.topRight());
        painter.drawLine(area.topLeft(), area.bottomLeft());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(area.bottomLeft(), area.bottomRight());
        painter.drawLine(area.topRight(), area.bottomRight());
    }
    // The painter is closed before the user action runs, so this widget's own painting is finished
    // when the action starts.
    painter.end();
    if (OnPaint)
        RunUserAction(OnPaint);
}
