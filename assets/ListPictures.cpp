/*
 * Builds the pictures for lists, switches, the sort control, small buttons, the tab bar and group
 * tiles, and appends them to a PictureList under their file names. Each helper makes its own
 * picture, paints it with the shared drawing kit and returns it; DrawListPictures only calls them
 * with fixed sizes and states. Pictures named .bmp lose alpha when saved, so their helpers start
 * from an opaque fill (white or the stripe colour) or, for tab icons, paint the whole tab-bar
 * gradient behind the symbol.
 */
#include "Canvas.h"
#include "Glyphs.h"
#include "Pictures.h"

namespace {

using namespace palette;

// Grey for the chevron on unselected rows.
const QColor kChevron(0xB5, 0xBD, 0xC8);
const QColor kCardBorder(0xC9, 0xD0, 0xD9);

// A list row: white with a separator under the title, or the blue selection.
QImage Row(int width, int height, bool selected, int separatorFrom, bool chevron) {
    QImage picture = NewPicture(width, height, Qt::white);
    QPainter p(&picture);
    Prepare(p);
    const QRectF area(0, 0, width, height);
    // Selection paints the blue gradient with a faint white top line and a darker bottom line.
    // Unselected rows get only a separator from separatorFrom to the right edge: 80 for group
    // rows, 20 for item rows.
    if (selected) {
        p.fillRect(area, Vertical(area, BlueTop, BlueBottom));
        p.fillRect(QRectF(0, 0, width, 1), QColor(255, 255, 255, 60));
        p.fillRect(QRectF(0, height - 1, width, 1), BlueBorder);
    } else {
        p.fillRect(QRectF(separatorFrom, height - 1, width - separatorFrom, 1), Separator);
    }
    if (chevron) {
        // The chevron's left edge sits 30 pixels from the right; for height 60 its top is at y 22.
        const int size = 16;
        p.drawImage(width - 30, (height - size) / 2,
                    GlyphPicture(Glyph::Chevron, size, selected ? Qt::white : kChevron));
    }
    return picture;
}

// A row of a grouped settings section: 0 alone, 1 first, 2 between, 3 last.
QImage SettingRow(int position, bool selected) {
    const int width = 704;
    const int height = 45;
    QImage picture = NewPicture(width, height, Stripe);
    QPainter p(&picture);
    Prepare(p);
    // Position 0 rounds all four corners, 1 only the top, 3 only the bottom, and 2 none.
    const bool roundTop = position == 0 || position == 1;
    const bool roundBottom = position == 0 || position == 3;
    // Open edges run past the picture, so that only the closed ones get a border.
    const qreal top = roundTop ? 0.5 : -2;
    // For position 2, top -2 and bottom 47 put both horizontal edges outside the 45-pixel picture.
    // Only the side borders at x 50.5 and 653.5 show, so stacked rows join into one card.
    const qreal bottom = roundBottom ? height - 1.5 : height + 2;
    int corners = 0;
    if (roundTop)
        corners |= TopLeft | TopRight;
    if (roundBottom)
        corners |= BottomLeft | BottomRight;
    const QPainterPath card = RoundedRect(QRectF(50.5, top, 603, bottom - top), 9, corners);
    // Only a row that closes the card casts a shadow. The shadow is drawn before the fill, so the
    // card covers all of it except the part below.
    if (roundBottom)
        DrawShadow(p, card, 1.5, QPointF(0, 1), QColor(40, 55, 75, 45));
    if (selected)
        p.fillPath(card, Vertical(QRectF(0, 0, width, height), BlueTop, BlueBottom));
    else
        p.fillPath(card, Qt::white);
    p.setPen(QPen(selected ? BlueBorder : kCardBorder, 1));
    p.drawPath(card);
    // A separator between rows, inset 20 pixels inside the card; the last row and selected rows
    // have none.
    if (!roundBottom && !selected)
        p.fillRect(QRectF(70, height - 1, 583, 1), Separator);
    return picture;
}

QImage Switch(bool on) {
    QImage picture = NewPicture(96, 29, Qt::white);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath pill = RoundedRect(QRectF(1.5, 1.5, 93, 26), 13);
    if (on)
        DrawFace(p, pill, BlueTop, BlueBottom, BlueBorder, 0.25);
    else
        DrawFace(p, pill, QColor(0xF4, 0xF6, 0xF8), QColor(0xDC, 0xE0, 0xE6), ChromeBorder, 0);
    // The knob's centre sits 13 in from the pill's end: x 81.5 when on, 14.5 when off. Its radius
    // of 12 fits inside the pill's 13.
    const qreal knobX = on ? 96 - 1.5 - 13 : 1.5 + 13;
    QPainterPath knob;
    knob.addEllipse(QPointF(knobX, 14.5), 12, 12);
    DrawShadow(p, knob, 1.5, QPointF(0, 1), QColor(0, 0, 0, 70));
    DrawFace(p, knob, Qt::white, QColor(0xEC, 0xEF, 0xF2), QColor(0xB0, 0xB8, 0xC3), 0);
    // The label goes on the side away from the knob: the left part for ON, the right part for OFF.
    if (on)
        DrawText(p, QRectF(4, 0, 62, 29), Qt::AlignCenter, "ON", Face(13, true), Qt::white);
    else
        DrawText(p, QRectF(30, 0, 62, 29), Qt::AlignCenter, "OFF", Face(13, true), Muted);
    return picture;
}

// One half of the two-part sort control: 0 normal, 1 pressed, 2 selected.
QImage Segment(bool left, int state) {
    // The left half is one pixel wider, so the two halves together are 195 wide.
    const int width = left ? 98 : 97;
    QImage picture = NewPicture(width, 30);
    QPainter p(&picture);
    Prepare(p);
    // The left half draws the divider; the right half's left edge runs past its picture.
    const QPainterPath shape = left
                                   ? RoundedRect(QRectF(0.5, 0.5, width - 1, 29), 6, TopLeft | BottomLeft)
                                   : RoundedRect(QRectF(-1, 0.5, width + 0.5, 29), 6, TopRight | BottomRight);
    // State 0 is normal and 1 is pressed; any other value draws the blue selected face.
    switch (state) {
    case 0:
        DrawFace(p, shape, ChromeTop, QColor(0xE3, 0xE7, 0xEC), QColor(0xA6, 0xAF, 0xBB), 0);
        break;
    case 1:
        DrawFace(p, shape, QColor(0xD9, 0xDE, 0xE5), QColor(0xC8, 0xCF, 0xD8), QColor(0xA0, 0xA9, 0xB5), 0);
        break;
    default:
        DrawFace(p, shape, BlueTop, BlueBottom, BlueBorder, 0.25);
        break;
    }
    return picture;
}

QImage BlueButton(bool pressed) {
    QImage picture = NewPicture(80, 25);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath shape = RoundedRect(QRectF(0.5, 0.5, 79, 24), 5);
    if (pressed)
        DrawFace(p, shape, BluePressedTop, BluePressedBottom, BlueBorder, 0.1);
    else
        DrawFace(p, shape, BlueTop, BlueBottom, BlueBorder, 0.3);
    return picture;
}

QImage UrlButton() {
    QImage picture = NewPicture(24, 24, Qt::white);
    QPainter p(&picture);
    Prepare(p);
    p.drawImage(1, 1, GlyphPicture(Glyph::LinkOut, 22, BlueBottom));
    return picture;
}

// The tab bar's background, shared with the tab icons so that they sit on it seamlessly.
QLinearGradient TabBarGradient(qreal offset) {
    // The gradient runs from -offset to 50-offset, matching the 50-pixel bar. A picture placed
    // offset pixels down inside the bar, such as a tab icon at 2, gets the same colour as the bar
    // on each screen row.
    QLinearGradient gradient(QPointF(0, -offset), QPointF(0, 50 - offset));
    gradient.setColorAt(0, SlateTop);
    gradient.setColorAt(1, SlateBottom);
    return gradient;
}

QImage TabIcon(Glyph glyph, bool selected) {
    QImage picture = NewPicture(76, 46);
    QPainter p(&picture);
    Prepare(p);
    // The icon stands 2 pixels below the top of the tab bar's picture.
    p.fillRect(QRectF(0, 0, 76, 46), TabBarGradient(2));
    if (selected) {
        const QPainterPath glow = RoundedRect(QRectF(5.5, 1.5, 65, 43), 8);
        p.fillPath(glow, QColor(255, 255, 255, 30));
        p.setPen(QPen(QColor(255, 255, 255, 38), 1));
        p.drawPath(glow);
    }
    const int size = 24;
    // (76-24)/2 = 26 centres the 24-pixel glyph across the tab.
    p.drawImage((76 - size) / 2, 4,
                GlyphPicture(glyph, size, selected ? QColor(0x8C, 0xC4, 0xFF) : QColor(0x9D, 0xA8, 0xB6)));
    return picture;
}

QImage GroupIcon(Glyph glyph, const QColor& top, const QColor& bottom) {
    QImage picture = NewPicture(40, 40);
    QPainter p(&picture);
    Prepare(p);
    const QPainterPath tile = RoundedRect(QRectF(1, 1, 38, 38), 9);
    p.fillPath(tile, Vertical(tile.boundingRect(), top, bottom));
    // The border is the tile's bottom colour darkened, so each group tile gets its own edge
    // colour.
    p.setPen(QPen(bottom.darker(115), 1));
    p.drawPath(tile);
    // An offset of 8 centres the 24-pixel glyph in the 40-pixel tile.
    p.drawImage(8, 8, GlyphPicture(glyph, 24, Qt::white));
    return picture;
}

QImage TabBarPicture() {
    QImage picture = NewPicture(1022, 50);
    QPainter p(&picture);
    p.fillRect(QRectF(0, 0, 1022, 50), TabBarGradient(0));
    // A lighter one-pixel line runs along the top edge.
    p.fillRect(QRectF(0, 0, 1022, 1), QColor(0x5A, 0x65, 0x73));
    return picture;
}

} // namespace

void DrawListPictures(PictureList& out) {
    out.emplace_back("credential_group_cell_bkg.bmp", Row(320, 60, false, 80, true));
    out.emplace_back("credential_group_cell_selected_bkg.bmp", Row(320, 60, true, 80, true));
    out.emplace_back("credential_cell_bkg.bmp", Row(320, 60, false, 20, true));
    out.emplace_back("credential_cell_selected_bkg.bmp", Row(320, 60, true, 20, true));
    out.emplace_back("setting_page_cell_bkg.bmp", Row(320, 60, false, 20, true));
    out.emplace_back("setting_page_cell_selected_bkg.bmp", Row(320, 60, true, 20, true));
    // Four positions, each in normal and selected form, give eight setting-row files suffixed with
    // the position number.
    for (int position = 0; position < 4; ++position) {
        out.emplace_back(QString("setting_details_table_cell_%1.bmp").arg(position),
                         SettingRow(position, false));
        out.emplace_back(QString("setting_details_table_cell_selected_%1.bmp").arg(position),
                         SettingRow(position, true));
    }
    out.emplace_back("switch_on.bmp", Switch(true));
    out.emplace_back("switch_off.bmp", Switch(false));
    out.emplace_back("button_url.bmp", UrlButton());
    out.emplace_back("button_blue.png", BlueButton(false));
    out.emplace_back("button_blue_highlighted.png", BlueButton(true));

    const char* sides[] = {"left", "right"};
    // Side 0 is the left half. Each side gets normal, highlighted (pressed state 1) and selected
    // files.
    for (int side = 0; side < 2; ++side) {
        const QString prefix = QString("navigation_bar_segment_control_%1_button").arg(sides[side]);
        out.emplace_back(prefix + ".png", Segment(side == 0, 0));
        out.emplace_back(prefix + "_highlighted.png", Segment(side == 0, 1));
        out.emplace_back(prefix + "_selected.png", Segment(side == 0, 2));
    }

    out.emplace_back("tab_bar_bkg.png", TabBarPicture());
    // The order here fixes the index in the file names, so tab_icon_0 is the padlock.
    const Glyph tabs[] = {Glyph::Padlock, Glyph::Gear, Glyph::Gauge, Glyph::Info};
    for (int i = 0; i < 4; ++i) {
        out.emplace_back(QString("tab_icon_%1.bmp").arg(i), TabIcon(tabs[i], false));
        out.emplace_back(QString("tab_icon_selected_%1.bmp").arg(i), TabIcon(tabs[i], true));
    }

    // Each entry pairs a file name with a glyph and a tile gradient; the order here is the output
    // order.
    const struct {
        const char* name;
        Glyph glyph;
        QColor top;
        QColor bottom;
    } groups[] = {
        {"group_login.png", Glyph::Key, BlueTop, BlueBottom},
        {"group_credit_card.png", Glyph::Card, QColor(0xF4, 0xA2, 0x4E), QColor(0xDF, 0x7C, 0x2A)},
        {"group_secure_note.png", Glyph::Note, QColor(0xF1, 0xC8, 0x4B), QColor(0xDB, 0xA2, 0x23)},
        {"group_identity.png", Glyph::Person, QColor(0x9D, 0x7F, 0xE2), QColor(0x75, 0x55, 0xC6)},
        {"group_bank_account.png", Glyph::Bank, GreenTop, GreenBottom},
        {"group_wifi.png", Glyph::Wifi, QColor(0x3F, 0xC0, 0xCA), QColor(0x1F, 0x94, 0xA2)},
        {"group_software_licence.png", Glyph::Certificate, QColor(0xE9, 0x6A, 0x8C),
         QColor(0xC9, 0x46, 0x6C)},
    };
    for (const auto& group : groups)
        out.emplace_back(group.name, GroupIcon(group.glyph, group.top, group.bottom));
}
