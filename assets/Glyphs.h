#pragma once
// Line and solid symbols drawn on a 24-unit grid and scaled to any size: the group icons, the
// tab icons, the toolbar symbols and the program's emblem.

#include <QColor>
#include <QImage>

enum class Glyph {
    Key,
    Card,
    Note,
    Person,
    Bank,
    Wifi,
    Certificate,
    Padlock,
    Gear,
    Gauge,
    Info,
    Plus,
    Trash,
    Magnifier,
    Envelope,
    Chevron,
    LinkOut,
    Shield,
    Check,
    Calendar,
    Cross,
};

// The symbol in one colour on a transparent square of the given size.
QImage GlyphPicture(Glyph glyph, int size, const QColor& color);
