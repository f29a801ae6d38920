/*
 * Paints each Glyph symbol in one colour on a 24-unit grid. GlyphPicture makes a transparent
 * square through Layer, scales the painter by size/24 and passes it to Draw, whose switch builds
 * one symbol from filled paths, round-capped strokes and cut-outs. Cut and CutLine paint in clear
 * mode and erase whatever the glyph has drawn so far. That is harmless only because each glyph has
 * a layer of its own, and the order of fills and cuts in each case decides which holes remain.
 */
#include "Glyphs.h"

#include "Canvas.h"

#include <QtMath>

namespace {

// Round caps and joins extend stroke ends half the width past their points: a 2.4 stroke ending at
// x 21 reaches 22.2.
QPen Stroke(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Cuts a shape out of what is drawn so far: the picture becomes transparent there.
void Cut(QPainter& p, const QPainterPath& shape) {
    // save/restore put the composition mode back, so later fills in the same glyph paint normally
    // again.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(shape, Qt::black);
    p.restore();
}

// Erases a round-capped line of the given width, used for slits in filled glyphs.
void CutLine(QPainter& p, QPointF from, QPointF to, qreal width) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Stroke(Qt::black, width));
    p.drawLine(from, to);
    p.restore();
}

QPainterPath Circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

void Draw(QPainter& p, Glyph glyph, const QColor& c) {
    // The brush is cleared so stroked outlines such as ellipses stay hollow; fillPath takes its
    // own brush and is unaffected.
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Key: {
        p.setPen(Stroke(c, 2.4));
        p.drawEllipse(QPointF(7.5, 12), 4.2, 4.2);
        p.drawLine(QPointF(11.7, 12), QPointF(21, 12));
        p.drawLine(QPointF(17.2, 12), QPointF(17.2, 15.6));
        p.drawLine(QPointF(20.6, 12), QPointF(20.6, 16.4));
        break;
    }
    case Glyph::Card: {
        p.fillPath(RoundedRect(QRectF(2, 5, 20, 14), 2.6), c);
        // The stripe spans the whole card width, splitting the card into a top band and a lower
        // body.
        Cut(p, QPainterPath([] {
                QPainterPath stripe;
                stripe.addRect(QRectF(2, 8.2, 20, 3));
                return stripe;
            }()));
        CutLine(p, QPointF(5.5, 15.4), QPointF(10, 15.4), 1.6);
        CutLine(p, QPointF(12.5, 15.4), QPointF(14.5, 15.4), 1.6);
        break;
    }
    case Glyph::Note: {
        QPainterPath page;
        page.moveTo(5, 4.5);
        page.lineTo(15, 4.5);
        page.lineTo(19.5, 9);
        page.lineTo(19.5, 19.5);
        page.quadTo(19.5, 21, 18, 21);
        page.lineTo(6, 21);
        page.quadTo(4.5, 21, 4.5, 19.5);
        page.lineTo(4.5, 6);
        page.quadTo(4.5, 4.5, 5, 4.5);
        page.closeSubpath();
        p.fillPath(page, c);
        QPainterPath fold;
        fold.moveTo(14.6, 4.5);
        fold.lineTo(14.6, 9.4);
        fold.lineTo(19.5, 9.4);
        fold.closeSubpath();
        // The fold triangle is cut out of the top-right corner, leaving a dog-ear.
        Cut(p, fold);
        // The third line, at y 18, is shorter and ends at x 13 instead of 16.
        for (qreal y : {12.2, 15.2, 18.0})
            CutLine(p, QPointF(8, y), QPointF(y > 17 ? 13 : 16, y), 1.5);
        break;
    }
    case Glyph::Person: {
        p.fillPath(Circle(QPointF(12, 8), 4.3), c);
        QPainterPath body;
        body.moveTo(3.8, 21);
        body.cubicTo(3.8, 15.6, 7.6, 13.6, 12, 13.6);
        body.cubicTo(16.4, 13.6, 20.2, 15.6, 20.2, 21);
        body.closeSubpath();
        p.fillPath(body, c);
        break;
    }
    case Glyph::Bank: {
        QPainterPath roof;
        roof.moveTo(2.5, 8.8);
        roof.lineTo(12, 3);
        roof.lineTo(21.5, 8.8);
        roof.closeSubpath();
        p.fillPath(roof, c);
        p.fillRect(QRectF(3.5, 9.6, 17, 1.6), c);
        for (qreal x : {5.0, 9.3, 13.6, 17.9})
            p.fillRect(QRectF(x, 12, 2.3, 6.4), c);
        p.fillPath(RoundedRect(QRectF(2.5, 19.2, 19, 2.4), 0.8), c);
        // A small round hole in the roof's gable.
        Cut(p, Circle(QPointF(12, 6.9), 1.3));
        break;
    }
    case Glyph::Wifi: {
        p.setPen(Stroke(c, 2.4));
        const QPointF centre(12, 19.5);
        // Three concentric arcs around a point near the bottom. Angles are in sixteenths of a
        // degree, so each arc spans 45 to 135 degrees, the upper quarter.
        for (qreal radius : {5.0, 9.5, 14.0}) {
            const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
            p.drawArc(box, 45 * 16, 90 * 16);
        }
        p.fillPath(Circle(centre, 1.9), c);
        break;
    }
    case Glyph::Certificate: {
        p.fillPath(RoundedRect(QRectF(2.5, 3.5, 19, 13.5), 1.8), c);
        CutLine(p, QPointF(6, 7.3), QPointF(18, 7.3), 1.5);
        CutLine(p, QPointF(6, 10.5), QPointF(12, 10.5), 1.5);
        // Cutting a 4.6 circle and then filling a 3.4 one leaves a 1.2-unit transparent ring
        // between seal and document. The ribbon is filled after the cut, so its top overlaps the
        // gap, and the last cut opens the seal's centre.
        Cut(p, Circle(QPointF(16.2, 15.2), 4.6));
        p.fillPath(Circle(QPointF(16.2, 15.2), 3.4), c);
        QPainterPath ribbon;
        ribbon.moveTo(14, 17.5);
        ribbon.lineTo(13.2, 22.5);
        ribbon.lineTo(15.2, 21.3);
        ribbon.lineTo(16.2, 18.6);
        ribbon.lineTo(17.2, 21.3);
        ribbon.lineTo(19.2, 22.5);
        ribbon.lineTo(18.4, 17.5);
        ribbon.closeSubpath();
        p.fillPath(ribbon, c);
        Cut(p, Circle(QPointF(16.2, 15.2), 1.4));
        break;
    }
    case Glyph::Padlock: {
        p.setPen(Stroke(c, 2.4));
        QPainterPath shackle;
        shackle.moveTo(7.6, 11);
        shackle.lineTo(7.6, 8);
        // The arc belongs to a circle of radius 4.4 centred at (12, 8). It starts at 180 degrees
        // (left) and sweeps clockwise over the top to the right side, and the next line carries it
        // down to y 11.
        shackle.arcTo(QRectF(7.6, 3.6, 8.8, 8.8), 180, -180);
        shackle.lineTo(16.4, 11);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        // The body covers the shackle's ends. The keyhole is a round cut plus a slot below it.
        p.fillPath(RoundedRect(QRectF(4.5, 10.2, 15, 11.3), 2.2), c);
        Cut(p, Circle(QPointF(12, 14.6), 1.7));
        Cut(p, RoundedRect(QRectF(11.25, 14.8, 1.5, 3.6), 0.6));
        break;
    }
    case Glyph::Gear: {
        QPainterPath gear;
        const QPointF centre(12, 12);
        const int teeth = 8;
        // Each tooth is the same rounded rectangle above the centre, rotated by i*45 degrees about
        // the centre. Its inner edge at -5.6 lies inside the 7.4 hub, so teeth and hub overlap.
        for (int i = 0; i < teeth; ++i) {
            QTransform turn;
            turn.translate(centre.x(), centre.y());
            turn.rotate(i * 360.0 / teeth);
            gear.addPath(turn.map(RoundedRect(QRectF(-2.1, -10.6, 4.2, 5), 0.9)));
        }
        // Winding fill keeps the overlaps filled, where odd-even would turn them into holes.
        // simplified() then merges all subpaths into one outline before the axle hole is cut.
        gear.setFillRule(Qt::WindingFill);
        gear.addEllipse(centre, 7.4, 7.4);
        p.fillPath(gear.simplified(), c);
        Cut(p, Circle(centre, 3.2));
        break;
    }
    case Glyph::Gauge: {
        p.setPen(Stroke(c, 2.4));
        const QRectF dial(3, 5, 18, 18);
        // The arc runs from -30 degrees through 240 degrees to 210, leaving the dial open at the
        // bottom.
        p.drawArc(dial, -30 * 16, 240 * 16);
        p.setPen(Stroke(c, 2.2));
        p.drawLine(QPointF(12, 14), QPointF(16.6, 8.8));
        p.setPen(Qt::NoPen);
        p.fillPath(Circle(QPointF(12, 14), 2.2), c);
        break;
    }
    case Glyph::Info: {
        p.setPen(Stroke(c, 2.2));
        p.drawEllipse(QPointF(12, 12), 9.3, 9.3);
        p.setPen(Qt::NoPen);
        p.fillPath(Circle(QPointF(12, 7.5), 1.5), c);
        p.fillPath(RoundedRect(QRectF(10.85, 10.2, 2.3, 7.6), 1.1), c);
        break;
    }
    case Glyph::Plus: {
        p.setPen(Stroke(c, 2.8));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    }
    case Glyph::Trash: {
        p.setPen(Stroke(c, 2.0));
        p.drawLine(QPointF(4, 6.6), QPointF(20, 6.6));
        // The lid handle is stroked with the same pen as the lid line.
        p.drawPath(RoundedRect(QRectF(9.3, 3.4, 5.4, 3.2), 1));
        p.setPen(Qt::NoPen);
        QPainterPath can;
        can.moveTo(5.8, 8.6);
        can.lineTo(18.2, 8.6);
        can.lineTo(17.1, 20);
        can.quadTo(17, 21.2, 15.8, 21.2);
        can.lineTo(8.2, 21.2);
        can.quadTo(7, 21.2, 6.9, 20);
        can.closeSubpath();
        p.fillPath(can, c);
        // The two slits slant slightly toward each other.
        CutLine(p, QPointF(10, 11.6), QPointF(10.2, 18.2), 1.3);
        CutLine(p, QPointF(14, 11.6), QPointF(13.8, 18.2), 1.3);
        break;
    }
    case Glyph::Magnifier: {
        p.setPen(Stroke(c, 2.2));
        p.drawEllipse(QPointF(10.2, 10.2), 6, 6);
        p.setPen(Stroke(c, 2.8));
        p.drawLine(QPointF(14.7, 14.7), QPointF(20, 20));
        break;
    }
    case Glyph::Envelope: {
        p.setPen(Stroke(c, 1.9));
        p.drawPath(RoundedRect(QRectF(3, 6, 18, 12.5), 2));
        QPainterPath flap;
        flap.moveTo(3.8, 7);
        flap.lineTo(12, 13.2);
        flap.lineTo(20.2, 7);
        p.drawPath(flap);
        break;
    }
    case Glyph::Chevron: {
        p.setPen(Stroke(c, 2.4));
        QPainterPath chevron;
        chevron.moveTo(9, 5.5);
        chevron.lineTo(15.5, 12);
        chevron.lineTo(9, 18.5);
        p.drawPath(chevron);
        break;
    }
    case Glyph::LinkOut: {
        p.setPen(Stroke(c, 2.0));
        QPainterPath box;
        box.moveTo(10.5, 5.5);
        box.lineTo(7, 5.5);
        box.quadTo(4.5, 5.5, 4.5, 8);
        box.lineTo(4.5, 17);
        box.quadTo(4.5, 19.5, 7, 19.5);
        box.lineTo(16, 19.5);
        box.quadTo(18.5, 19.5, 18.5, 17);
        box.lineTo(18.5, 13.5);
        p.drawPath(box);
        p.drawLine(QPointF(11, 13), QPointF(19.5, 4.5));
        QPainterPath head;
        head.moveTo(14, 4.5);
        head.lineTo(19.5, 4.5);
        head.lineTo(19.5, 10);
        p.drawPath(head);
        break;
    }
    case Glyph::Shield: {
        QPainterPath shield;
        shield.moveTo(12, 2);
        shield.lineTo(20.2, 5.2);
        shield.lineTo(20.2, 11);
        shield.cubicTo(20.2, 16.4, 16.8, 20.4, 12, 22.2);
        shield.cubicTo(7.2, 20.4, 3.8, 16.4, 3.8, 11);
        shield.lineTo(3.8, 5.2);
        shield.closeSubpath();
        p.fillPath(shield, c);
        Cut(p, Circle(QPointF(12, 10.2), 2.3));
        QPainterPath keyhole;
        keyhole.moveTo(11, 11);
        keyhole.lineTo(13, 11);
        keyhole.lineTo(13.7, 16.2);
        keyhole.lineTo(10.3, 16.2);
        keyhole.closeSubpath();
        Cut(p, keyhole);
        break;
    }
    case Glyph::Check: {
        p.setPen(Stroke(c, 2.6));
        QPainterPath tick;
        tick.moveTo(4.8, 12.6);
        tick.lineTo(9.8, 17.4);
        tick.lineTo(19.4, 6.8);
        p.drawPath(tick);
        break;
    }
    case Glyph::Calendar: {
        p.fillPath(RoundedRect(QRectF(3.5, 5, 17, 16), 2.2), c);
        // The face below the header band is cut out, and day squares are filled back inside the
        // hole. The rings are stroked last so they cross the header's top edge.
        Cut(p, RoundedRect(QRectF(5.4, 10, 13.2, 9.2), 1));
        for (qreal x : {7.5, 11.0, 14.5})
            p.fillRect(QRectF(x, 12, 2, 2), c);
        p.fillRect(QRectF(7.5, 15.5, 2, 2), c);
        p.setPen(Stroke(c, 2));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        break;
    }
    case Glyph::Cross: {
        p.setPen(Stroke(c, 2.4));
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    }
    }
}

} // namespace

QImage GlyphPicture(Glyph glyph, int size, const QColor& color) {
    return Layer(size, size, [&](QPainter& p) {
        // Maps the 24-unit grid onto the square: size 24 draws 1:1, and size 19 scales by about
        // 0.79.
        p.scale(size / 24.0, size / 24.0);
        Draw(p, glyph, color);
    });
}
