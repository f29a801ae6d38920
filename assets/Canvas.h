#pragma once
// The drawing kit of the picture generator: one palette for every picture, pictures of a
// given size, rounded shapes, gradients, soft shadows, text, and saving in the format the
// file name gives.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <functional>

namespace palette {
// Blue faces (buttons, selection).
inline const QColor BlueTop{0x4A, 0x8A, 0xD8};
inline const QColor BlueBottom{0x2F, 0x67, 0xB2};
inline const QColor BlueBorder{0x28, 0x58, 0x9A};
inline const QColor BlueHotTop{0x5B, 0x98, 0xE2};
inline const QColor BlueHotBottom{0x3A, 0x74, 0xC0};
inline const QColor BluePressedTop{0x2C, 0x5F, 0xA3};
inline const QColor BluePressedBottom{0x23, 0x50, 0x8C};
// Green faces (sign up).
inline const QColor GreenTop{0x4C, 0xB2, 0x7E};
inline const QColor GreenBottom{0x33, 0x8E, 0x5D};
inline const QColor GreenBorder{0x2B, 0x7A, 0x50};
// Red faces (delete).
inline const QColor RedTop{0xDD, 0x6B, 0x63};
inline const QColor RedBottom{0xBF, 0x4A, 0x43};
inline const QColor RedBorder{0xA3, 0x3D, 0x37};
// Light chrome (title bars, light buttons).
inline const QColor ChromeTop{0xFA, 0xFB, 0xFC};
inline const QColor ChromeBottom{0xE1, 0xE5, 0xEA};
inline const QColor ChromeBorder{0xB7, 0xBF, 0xC9};
// Dark slate (tab bar, overlays).
inline const QColor SlateTop{0x3B, 0x45, 0x53};
inline const QColor SlateBottom{0x22, 0x29, 0x32};
// Pages and text.
inline const QColor PageTop{0xF2, 0xF5, 0xF8};
inline const QColor PageBottom{0xE3, 0xE8, 0xEE};
inline const QColor Ink{0x2C, 0x35, 0x40};
inline const QColor Muted{0x7A, 0x85, 0x94};
inline const QColor Separator{0xE2, 0xE6, 0xEB};
inline const QColor Stripe{0xE1, 0xE4, 0xE9}; // section strips and the settings list
inline const QColor NightTop{0x2E, 0x5B, 0x8E};
inline const QColor NightBottom{0x17, 0x2C, 0x4A};
} // namespace palette

// A transparent picture of the given size (an opaque one when fill is given).
QImage NewPicture(int width, int height, const QColor& fill = Qt::transparent);

// A painter with anti-aliasing on.
void Prepare(QPainter& painter);

QLinearGradient Vertical(const QRectF& area, const QColor& top, const QColor& bottom);

enum Corners { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, AllCorners = 15 };
QPainterPath RoundedRect(const QRectF& area, qreal radius, int corners = AllCorners);

// A soft shadow of a shape: blurred, offset and drawn in the given colour.
void DrawShadow(QPainter& painter, const QPainterPath& shape, qreal blur, QPointF offset,
                const QColor& color);

// A face: the shape filled with a vertical gradient, a border and a light top edge.
void DrawFace(QPainter& painter, const QPainterPath& shape, const QColor& top, const QColor& bottom,
              const QColor& border, qreal highlight = 0.35);

// Text in the interface face (Liberation Sans), by pixel size.
QFont Face(int pixelSize, bool bold = false, bool italic = false);
void DrawText(QPainter& painter, const QRectF& area, int flags, const QString& text, const QFont& font,
              const QColor& color);

// A picture drawn on its own layer, so that glyphs can cut holes into themselves.
QImage Layer(int width, int height, const std::function<void(QPainter&)>& draw);

// Saves the picture in the format its name gives: ".bmp" opaque 24-bit, ".png" with alpha.
void Save(const QImage& picture, const QString& folder, const QString& name);
