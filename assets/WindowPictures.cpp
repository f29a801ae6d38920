/*
 * Builds the window's own pictures: bars, pane and page backgrounds, button faces in normal, hot
 * and pressed states, overlay pieces, the dashboard, about and login pages, and the emblem tile.
 * Helpers return finished pictures. The page helpers build on Page and on small painters such as
 * Card, Halo and TitleRules, and several place EmblemTile, which is also exported and reused for
 * the tray icon. DrawWindowPictures appends everything under file names whose suffix later decides
 * the saved format.
 */
#include "Canvas.h"
#include "Glyphs.h"
#include "Pictures.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

using namespace palette;

QImage TitleBar() {
    QImage picture = NewPicture(8, 44);
    QPainter p(&picture);
    p.fillRect(QRectF(0, 0, 8, 44), Vertical(QRectF(0, 0, 8, 44), ChromeTop, ChromeBottom));
    p.fillRect(QRectF(0, 0, 8, 1), Qt::white);
    // A white top line and a darker bottom line frame the chrome gradient.
    p.fillRect(QRectF(0, 43, 8, 1), QColor(0xB4, 0xBC, 0xC7));
    return picture;
}

QImage SearchBar() {
    QImage picture = NewPicture(320, 44);
    QPainter p(&picture);
    Prepare(p);
    p.fillRect(QRectF(0, 0, 320, 44),
               Vertical(QRectF(0, 0, 320, 44), QColor(0xEE, 0xF1, 0xF4), QColor(0xE2, 0xE6, 0xEB)));
    p.fillRect(QRectF(0, 43, 320, 1), QColor(0xC6, 0xCD, 0xD6));
    // A radius of 15.5 is half the slot height of 31, which makes the ends fully round.
    const QPainterPath slot = RoundedRect(QRectF(8.5, 8.5, 303, 31), 15.5);
    // A white shadow one pixel down, drawn before the fill, shows only as a light line under the
    // slot.
    DrawShadow(p, slot, 1, QPointF(0, 1), QColor(255, 255, 255, 200));
    p.fillPath(slot, Qt::white);
    p.setPen(QPen(QColor(0xC4, 0xCB, 0xD5), 1));
    p.drawPath(slot);
    p.drawImage(16, 16, GlyphPicture(Glyph::Magnifier, 17, Muted));
    return picture;
}

QImage SearchClear() {
    QImage picture = NewPicture(19, 19);
    QPainter p(&picture);
    Prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA9, 0xB2, 0xBE));
    p.drawEllipse(QRectF(0.5, 0.5, 18, 18));
    // (19-13)/2 = 3 centres the cross in the circle.
    p.drawImage(3, 3, GlyphPicture(Glyph::Cross, 13, Qt::white));
    return picture;
}

QImage PaneBackground(bool withHint) {
    QImage picture = NewPicture(703, 650);
    QPainter p(&picture);
    Prepare(p);
    p.fillRect(QRectF(0, 0, 703, 650),
               Vertical(QRectF(0, 0, 703, 650), QColor(0xEE, 0xF1, 0xF5), QColor(0xE2, 0xE7, 0xED)));
    // With the hint, a one-pixel line runs down the left edge, a faint shield is centred on x 351
    // (120 wide, so its left edge is at 291), and two lines of centred text follow. Opacity
    // returns to 1 so the text draws fully.
    if (withHint) {
        p.fillRect(QRectF(0, 0, 1, 650), QColor(0xC3, 0xCA, 0xD3));
        p.setOpacity(0.9);
        p.drawImage(351 - 60, 170, GlyphPicture(Glyph::Shield, 120, QColor(0xCC, 0xD4, 0xDE)));
        p.setOpacity(1);
        DrawText(p, QRectF(0, 310, 703, 30), Qt::AlignHCenter | Qt::AlignTop, "No item selected",
                 Face(22, true), QColor(0x86, 0x91, 0x9F));
        DrawText(p, QRectF(0, 346, 703, 24), Qt::AlignHCenter | Qt::AlignTop,
                 "Choose a group, then one of its items to see its details here.", Face(15),
                 QColor(0x98, 0xA2, 0xAF));
    }
    return picture;
}

// State 0 is normal, 1 hot, and any other value pressed; the highlight weakens when pressed.
QImage BlueFace(int width, int height, qreal radius, int state) {
    QImage picture = NewPicture(width, height);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath shape = RoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), radius);
    if (state == 0)
        DrawFace(p, shape, BlueTop, BlueBottom, BlueBorder, 0.3);
    else if (state == 1)
        DrawFace(p, shape, BlueHotTop, BlueHotBottom, BlueBorder, 0.35);
    else
        DrawFace(p, shape, BluePressedTop, BluePressedBottom, BlueBorder, 0.1);
    return picture;
}

// Same states as BlueFace: hot lightens the green, and pressed starts from the bottom colour and
// darkens downward.
QImage GreenFace(int width, int height, qreal radius, int state) {
    QImage picture = NewPicture(width, height);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath shape = RoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), radius);
    if (state == 0)
        DrawFace(p, shape, GreenTop, GreenBottom, GreenBorder, 0.3);
    else if (state == 1)
        DrawFace(p, shape, GreenTop.lighter(108), GreenBottom.lighter(110), GreenBorder, 0.35);
    else
        DrawFace(p, shape, GreenBottom, GreenBottom.darker(112), GreenBorder, 0.1);
    return picture;
}

QImage BackButton(bool pressed) {
    QImage picture = NewPicture(54, 30);
    QPainter p(&picture);
    Prepare(p);
    // The shape is pointed on the left at (1, 15), halfway down the 30-pixel height, with rounded
    // corners on the right.
    QPainterPath shape;
    shape.moveTo(1, 15);
    shape.lineTo(12, 1.5);
    shape.lineTo(48, 1.5);
    shape.quadTo(52.5, 1.5, 52.5, 6);
    shape.lineTo(52.5, 24);
    shape.quadTo(52.5, 28.5, 48, 28.5);
    shape.lineTo(12, 28.5);
    shape.closeSubpath();
    if (pressed)
        DrawFace(p, shape, BluePressedTop, BluePressedBottom, BlueBorder, 0.1);
    else
        DrawFace(p, shape, BlueTop, BlueBottom, BlueBorder, 0.3);
    return picture;
}

QImage SymbolButton(int width, int height, Glyph glyph, bool red, bool pressed) {
    QImage picture = NewPicture(width, height);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath shape = RoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 6);
    // A pressed face moves the gradient one step darker and weakens the highlight to 0.1.
    if (red)
        DrawFace(p, shape, pressed ? RedBottom : RedTop, pressed ? RedBottom.darker(112) : RedBottom,
                 RedBorder, pressed ? 0.1 : 0.3);
    else
        DrawFace(p, shape, pressed ? BluePressedTop : BlueTop, pressed ? BluePressedBottom : BlueBottom,
                 BlueBorder, pressed ? 0.1 : 0.3);
    const int size = 19;
    // The 19-pixel glyph is centred; on a 33 by 29 button it lands at (7, 5).
    p.drawImage((width - size) / 2, (height - size) / 2, GlyphPicture(glyph, size, Qt::white));
    return picture;
}

QImage LightButton(int width, int height, qreal radius, bool pressed) {
    QImage picture = NewPicture(width, height);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath shape = RoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), radius);
    // Pressed turns the gradient over, so the top is darker than the bottom; neither state has a
    // highlight.
    if (pressed)
        DrawFace(p, shape, QColor(0xD6, 0xDC, 0xE3), QColor(0xE6, 0xEA, 0xEF), ChromeBorder, 0);
    else
        DrawFace(p, shape, Qt::white, QColor(0xE6, 0xEA, 0xEF), ChromeBorder, 0);
    return picture;
}

QImage HudBackground() {
    QImage picture = NewPicture(170, 150);
    QPainter p(&picture);
    Prepare(p);
    // A translucent dark rounded box fills the whole picture; alpha 215 lets what lies behind show
    // faintly.
    p.fillPath(RoundedRect(QRectF(0, 0, 170, 150), 16), QColor(0x16, 0x1B, 0x22, 215));
    return picture;
}

QImage Spinner() {
    QImage picture = NewPicture(90, 90);
    QPainter p(&picture);
    Prepare(p);
    // Twelve spokes around the centre, each turned 30 degrees from the last. Alpha rises from 45
    // to 255; integer division gives 64 for the second spoke.
    p.translate(45, 45);
    for (int i = 0; i < 12; ++i) {
        QColor spoke(Qt::white);
        spoke.setAlpha(45 + i * 210 / 11);
        p.setPen(QPen(spoke, 7, Qt::SolidLine, Qt::RoundCap));
        // Each spoke runs from radius 22 to 37; round caps of width 7 reach 40.5, inside the
        // half-size of 45.
        p.drawLine(QPointF(0, -22), QPointF(0, -37));
        p.rotate(30);
    }
    return picture;
}

QImage Tick() {
    QImage picture = NewPicture(138, 100);
    QPainter p(&picture);
    Prepare(p);
    QPainterPath tick;
    tick.moveTo(40, 52);
    tick.lineTo(61, 73);
    tick.lineTo(99, 27);
    p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    return picture;
}

QImage Page() {
    QImage picture = NewPicture(1024, 698);
    QPainter p(&picture);
    Prepare(p);
    // Dashboard and About both start from this page gradient.
    p.fillRect(QRectF(0, 0, 1024, 698), Vertical(QRectF(0, 0, 1024, 698), PageTop, PageBottom));
    return picture;
}

// A white card with a soft shadow.
void Card(QPainter& p, const QRectF& area, qreal radius) {
    const QPainterPath card = RoundedRect(area, radius);
    // The shadow blurs by 9 and drops 4 pixels, painted before the white fill and the border.
    DrawShadow(p, card, 9, QPointF(0, 4), QColor(0x1E, 0x2D, 0x46, 38));
    p.fillPath(card, Qt::white);
    p.setPen(QPen(QColor(0xDA, 0xE0, 0xE8), 1));
    p.drawPath(card);
}

// Rules either side of a centred section title, so the title reads as centred between them.
void TitleRules(QPainter& p, qreal left, qreal right, qreal top, const QString& title, const QFont& font) {
    const qreal centre = (left + right) / 2;
    // The rules leave a gap of the title's width plus 14 on each side of the centre. With left 70,
    // right 429 and a 100-wide title, the centre is 249.5 and half is 64, so the rules run 70 to
    // 185.5 and 313.5 to 429, at y top + 12.5. Only the rules are drawn.
    const qreal half = QFontMetricsF(font).horizontalAdvance(title) / 2 + 14;
    const qreal y = top + 12.5;
    p.setPen(QPen(QColor(0xD3, 0xDA, 0xE3), 1));
    p.drawLine(QPointF(left, y), QPointF(centre - half, y));
    p.drawLine(QPointF(centre + half, y), QPointF(right, y));
}

void Halo(QPainter& p, QPointF centre, qreal radius, const QColor& color) {
    QRadialGradient glow(centre, radius);
    // The radial gradient runs from the colour at the centre to the same colour with zero alpha at
    // the radius, so the glow fades out with no hard edge.
    QColor clear = color;
    clear.setAlpha(0);
    glow.setColorAt(0, color);
    glow.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius, radius);
}

QImage Dashboard() {
    QImage picture = Page();
    QPainter p(&picture);
    Prepare(p);
    // The halo is centred at x 790, the same centre as the emblem placed further down.
    Halo(p, QPointF(790, 300), 260, QColor(0xD2, 0xE1, 0xF4, 200));
    Card(p, QRectF(30.5, 160.5, 496, 522), 14);

    TitleRules(p, 70, 429, 177, "Summary", Face(19, true, true));
    const Glyph rows[] = {Glyph::Person, Glyph::Calendar, Glyph::Shield};
    for (int i = 0; i < 3; ++i) {
        // Rows sit at 235, 303 and 371; only the first two get a separator 43 below their top.
        const int top = 235 + 68 * i;
        p.drawImage(50, top, GlyphPicture(rows[i], 19, QColor(0x8D, 0x98, 0xA7)));
        if (i < 2)
            p.fillRect(QRectF(50, top + 43, 456, 1), Separator);
    }
    // A full-width line splits the card into the summary section and a second section.
    p.fillRect(QRectF(31, 421, 495, 1), QColor(0xE6, 0xEA, 0xEF));
    TitleRules(p, 70, 429, 441, "Help Us", Face(19, true, true));

    // 790 - 95 centres the 190-pixel emblem on x 790, under the halo.
    p.drawImage(790 - 95, 150, EmblemTile(190));
    DrawText(p, QRectF(560, 372, 460, 36), Qt::AlignHCenter | Qt::AlignTop, "Your vault at a glance",
             Face(26, true), Ink);
    DrawText(p, QRectF(600, 416, 380, 60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
             "Everything you keep in Tessarine is encrypted on this computer with your own key.", Face(15),
             Muted);
    return picture;
}

QImage About() {
    QImage picture = Page();
    QPainter p(&picture);
    Prepare(p);
    Halo(p, QPointF(350, 250), 230, QColor(0xD2, 0xE1, 0xF4, 210));
    p.drawImage(350 - 80, 120, EmblemTile(160));
    DrawText(p, QRectF(50, 300, 600, 66), Qt::AlignHCenter | Qt::AlignTop, "Tessarine", Face(54, true), Ink);
    DrawText(p, QRectF(50, 370, 600, 28), Qt::AlignHCenter | Qt::AlignTop,
             "Free and secure cloud password management", Face(19), Muted);

    const char* features[] = {"Your credentials are encrypted on this computer",
                              "Synchronised with your account on every device",
                              "Strong passwords generated at a click"};
    // Three feature rows 40 apart, at 444, 484 and 524. Each has a green dot with a check 3 pixels
    // in, which centres the 16-pixel check in the 22-pixel dot.
    int top = 444;
    for (const char* feature : features) {
        QPainterPath dot;
        dot.addEllipse(QRectF(170, top, 22, 22));
        p.fillPath(dot, Vertical(dot.boundingRect(), GreenTop, GreenBottom));
        p.drawImage(173, top + 3, GlyphPicture(Glyph::Check, 16, Qt::white));
        DrawText(p, QRectF(206, top - 1, 460, 24), Qt::AlignLeft | Qt::AlignVCenter, feature, Face(17), Ink);
        top += 40;
    }

    Card(p, QRectF(700.5, 226.5, 292, 348), 18);
    DrawText(p, QRectF(0, 650, 1024, 20), Qt::AlignHCenter | Qt::AlignTop,
             QString::fromUtf8("\u00A9 Tessarine. All rights reserved."), Face(12), QColor(0x9A, 0xA4, 0xB1));
    return picture;
}

QImage SharePopover() {
    QImage picture = NewPicture(285, 242);
    QPainter p(&picture);
    Prepare(p);
    // A translucent dark rounded panel with a faint light border and a divider 36 pixels down.
    const QPainterPath shape = RoundedRect(QRectF(0.5, 0.5, 284, 241), 14);
    p.fillPath(shape, QColor(0x1C, 0x21, 0x29, 235));
    p.setPen(QPen(QColor(255, 255, 255, 45), 1));
    p.drawPath(shape);
    p.fillRect(QRectF(12, 36, 261, 1), QColor(255, 255, 255, 40));
    return picture;
}

QImage ShareButton(bool pressed) {
    QImage picture = NewPicture(273, 43);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath shape = RoundedRect(QRectF(0.5, 0.5, 272, 42), 9);
    if (pressed)
        DrawFace(p, shape, BlueTop, BlueBottom, BlueBorder, 0.25);
    else
        DrawFace(p, shape, Qt::white, QColor(0xE7, 0xEB, 0xF0), QColor(0xBF, 0xC7, 0xD1), 0);
    return picture;
}

QImage Login() {
    // Drawn for the panel's inside, which starts one pixel in from the window's corner.
    const QPointF origin(-1, -1);
    QImage picture = NewPicture(1022, 746);
    QPainter p(&picture);
    Prepare(p);
    // The diagonal gradient runs from (0, 0) toward (400, 900). Points that project past that end,
    // such as the bottom-right corner, take the end colour.
    QLinearGradient sky(QPointF(0, 0), QPointF(400, 900));
    sky.setColorAt(0, NightTop);
    sky.setColorAt(1, NightBottom);
    p.fillRect(QRectF(0, 0, 1022, 746), sky);
    // The halos are painted before the translation, so they use the picture's own coordinates.
    Halo(p, QPointF(140, 120), 330, QColor(255, 255, 255, 22));
    Halo(p, QPointF(900, 640), 380, QColor(0x6F, 0xA8, 0xE8, 30));
    Halo(p, QPointF(508, 300), 420, QColor(255, 255, 255, 14));
    // Everything after this call lands one pixel up and to the left of its stated coordinates.
    p.translate(origin);

    // The brand above the card, centred on the card.
    const qreal centre = 509;
    // The emblem is 64 wide, so centre - 32 centres it. The card below spans 279 to 739, whose
    // midpoint is the same 509.
    p.drawImage(QPointF(centre - 32, 92), EmblemTile(64));
    DrawText(p, QRectF(centre - 250, 164, 500, 42), Qt::AlignHCenter | Qt::AlignTop, "Tessarine",
             Face(34, true), Qt::white);
    DrawText(p, QRectF(centre - 250, 207, 500, 22), Qt::AlignHCenter | Qt::AlignTop,
             "Your passwords, safe and in sync", Face(15), QColor(255, 255, 255, 190));

    const QRectF card(279, 250, 460, 322);
    const QPainterPath cardShape = RoundedRect(card, 14);
    DrawShadow(p, cardShape, 16, QPointF(0, 10), QColor(0x05, 0x10, 0x20, 120));
    p.fillPath(cardShape, Qt::white);
    // The header is a blue band 62 high with only its top corners rounded, so it follows the
    // card's top and ends square.
    const QPainterPath header =
        RoundedRect(QRectF(card.left(), card.top(), card.width(), 62), 14, TopLeft | TopRight);
    p.fillPath(header, Vertical(header.boundingRect(), BlueTop, BlueBottom));
    // A light line inset 14 from each side, inside the rounded corners.
    p.fillRect(QRectF(card.left() + 14, card.top() + 1, card.width() - 28, 1), QColor(255, 255, 255, 70));
    p.drawImage(QPointF(card.right() - 44, card.top() + 19),
                GlyphPicture(Glyph::Padlock, 24, QColor(255, 255, 255, 150)));

    const Glyph icons[] = {Glyph::Envelope, Glyph::Padlock};
    for (int i = 0; i < 2; ++i) {
        // Two input slots 58 apart, at 333.5 and 391.5. Each gets an icon centred on the slot's
        // height (the 21-pixel glyph minus 10.5) and a short divider at x 337, inset 9 from top
        // and bottom.
        const QRectF slot(302.5, 333.5 + 58 * i, 413, 44);
        const QPainterPath slotShape = RoundedRect(slot, 8);
        p.fillPath(slotShape, Qt::white);
        p.setPen(QPen(QColor(0xC6, 0xCE, 0xD9), 1));
        p.drawPath(slotShape);
        p.drawImage(QPointF(314, slot.center().y() - 10.5),
                    GlyphPicture(icons[i], 21, QColor(0x8E, 0x99, 0xA8)));
        p.fillRect(QRectF(337, slot.top() + 9, 1, slot.height() - 18), QColor(0xE1, 0xE5, 0xEB));
    }

    // The rectangle spans 1024 from x 0; after the translation it starts at -1, centring the text
    // on 511, the middle of the 1022-pixel picture.
    DrawText(p, QRectF(0, 694, 1024, 20), Qt::AlignHCenter | Qt::AlignTop,
             "Your vault is encrypted on this computer with your master password.", Face(13),
             QColor(255, 255, 255, 150));
    return picture;
}

} // namespace

QImage EmblemTile(int size) {
    QImage picture = NewPicture(size, size);
    QPainter p(&picture);
    Prepare(p);
    // All proportions scale with size: a 2% inset, a 22% corner radius and a 62% glyph.
    const qreal s = size;
    const QPainterPath tile = RoundedRect(QRectF(s * 0.02, s * 0.02, s * 0.96, s * 0.96), s * 0.22);
    QLinearGradient face(QPointF(0, 0), QPointF(s, s));
    face.setColorAt(0, QColor(0x5C, 0x9C, 0xE6));
    face.setColorAt(1, QColor(0x27, 0x5A, 0xA6));
    p.fillPath(tile, face);
    // The pen width grows with size but never falls below 1: size 64 gives 1, size 190 about 2.97.
    p.setPen(QPen(QColor(255, 255, 255, 60), std::max(1.0, s / 64)));
    p.drawPath(tile);
    // The glyph size is rounded to whole pixels: size 64 gives 39.68, rounded to 40, placed 12
    // across and 12.64 down. The extra 1% of size nudges it slightly down.
    const int glyph = static_cast<int>(std::lround(s * 0.62));
    p.drawImage(QPointF((s - glyph) / 2, (s - glyph) / 2 + s * 0.01),
                GlyphPicture(Glyph::Shield, glyph, Qt::white));
    return picture;
}

// Appends in a fixed order. Several files share a helper with different sizes or states, such as
// the save, about and login buttons, all built by BlueFace.
void DrawWindowPictures(PictureList& out) {
    out.emplace_back("title_bar_bkg.png", TitleBar());
    out.emplace_back("search_bar_bkg.png", SearchBar());
    out.emplace_back("search_clear.png", SearchClear());
    out.emplace_back("detail_empty_bkg.png", PaneBackground(true));
    out.emplace_back("credential_detial_view_bkg.bmp", PaneBackground(false));
    out.emplace_back("button_back.png", BackButton(false));
    out.emplace_back("button_back_pressed.png", BackButton(true));
    out.emplace_back("button_save.png", BlueFace(50, 30, 6, 0));
    out.emplace_back("button_save_pressed.png", BlueFace(50, 30, 6, 2));
    out.emplace_back("button_add.png", SymbolButton(33, 29, Glyph::Plus, false, false));
    out.emplace_back("button_add_pressed.png", SymbolButton(33, 29, Glyph::Plus, false, true));
    out.emplace_back("button_delete.png", SymbolButton(36, 29, Glyph::Trash, true, false));
    out.emplace_back("button_delete_pressed.png", SymbolButton(36, 29, Glyph::Trash, true, true));
    out.emplace_back("hud_bkg.png", HudBackground());
    out.emplace_back("hud_spinner.png", Spinner());
    out.emplace_back("hud_tick.png", Tick());
    out.emplace_back("dashboard_bkg.png", Dashboard());
    out.emplace_back("button_dashboard.png", LightButton(90, 25, 5, false));
    out.emplace_back("button_dashboard_pressed.png", LightButton(90, 25, 5, true));
    out.emplace_back("about_bkg.png", About());
    out.emplace_back("button_about.png", BlueFace(232, 56, 12, 0));
    out.emplace_back("button_about_hot.png", BlueFace(232, 56, 12, 1));
    out.emplace_back("button_about_pressed.png", BlueFace(232, 56, 12, 2));
    out.emplace_back("share_popover_bkg.png", SharePopover());
    out.emplace_back("share_button.png", ShareButton(false));
    out.emplace_back("share_button_pressed.png", ShareButton(true));
    out.emplace_back("login_bkg.png", Login());
    out.emplace_back("button_login.png", BlueFace(122, 38, 8, 0));
    out.emplace_back("button_login_hot.png", BlueFace(122, 38, 8, 1));
    out.emplace_back("button_login_pressed.png", BlueFace(122, 38, 8, 2));
    out.emplace_back("button_signup.png", GreenFace(160, 38, 8, 0));
    out.emplace_back("button_signup_hot.png", GreenFace(160, 38, 8, 1));
    out.emplace_back("button_signup_pressed.png", GreenFace(160, 38, 8, 2));
    out.emplace_back("tray_icon.png", EmblemTile(64));
}
