/*
 * Drawing helpers shared by the picture builders: blank pictures, painter set-up, vertical
 * gradients, rectangles with chosen rounded corners, blurred shadows, raised faces, text, isolated
 * layers and saving by file suffix. A builder makes a picture with NewPicture, paints it through a
 * painter set up by Prepare, and combines RoundedRect paths with DrawShadow and DrawFace; Save
 * then writes the result. DrawShadow depends on the file-local BlurAlpha, which blurs only the
 * alpha channel and blackens the colour.
 */
#include "Canvas.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <vector>

QImage NewPicture(int width, int height, const QColor& fill) {
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(fill);
    return picture;
}

void Prepare(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

QLinearGradient Vertical(const QRectF& area, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// corners is a bitmask of Corners values; a corner left out gets radius 0 and stays square. The
// outline runs clockwise from the top edge, and each arc's negative sweep also turns clockwise:
// the TopRight arc starts at 90 degrees (top) and ends at 0 (right side), inside a 2*radius square
// in that corner.
QPainterPath RoundedRect(const QRectF& r, qreal radius, int corners) {
    const auto round = [&](int corner) { return (corners & corner) ? radius : 0.0; };
    QPainterPath path;
    path.moveTo(r.left() + round(TopLeft), r.top());
    path.lineTo(r.right() - round(TopRight), r.top());
    if (round(TopRight) > 0)
        path.arcTo(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius, 90, -90);
    path.lineTo(r.right(), r.bottom() - round(BottomRight));
    if (round(BottomRight) > 0)
        path.arcTo(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius, 0, -90);
    path.lineTo(r.left() + round(BottomLeft), r.bottom());
    if (round(BottomLeft) > 0)
        path.arcTo(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius, 270, -90);
    path.lineTo(r.left(), r.top() + round(TopLeft));
    if (round(TopLeft) > 0)
        path.arcTo(r.left(), r.top(), 2 * radius, 2 * radius, 180, -90);
    path.closeSubpath();
    return path;
}

namespace {

// Three box blurs in a row come close to a Gaussian blur of the alpha channel.
void BlurAlpha(QImage& image, int radius) {
    // A radius below 1 returns at once, leaving the image and its colour channels untouched.
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> alpha(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y) * w + x] = qAlpha(image.pixel(x, y));
    std::vector<int> buffer(alpha.size());
    // One box-blur pass along rows (horizontal) or along columns. It reads alpha, writes buffer,
    // then swaps them, so each pass sees the previous pass's result.
    const auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int line = 0; line < lines; ++line) {
            const auto at = [&](int i) -> int& {
                const int x = horizontal ? i : line;
                const int y = horizontal ? line : i;
                return alpha[static_cast<size_t>(y) * w + x];
            };
            int sum = 0;
            // Seeds the running sum for output 0 with the window -radius..radius; indices past
            // either end are clamped, so edge pixels count more than once.
            for (int i = -radius; i <= radius; ++i)
                sum += at(std::clamp(i, 0, length - 1));
            for (int i = 0; i < length; ++i) {
                const int x = horizontal ? i : line;
                const int y = horizontal ? line : i;
                buffer[static_cast<size_t>(y) * w + x] = sum / (2 * radius + 1);
                // Slides the window one step by adding the entering sample and dropping the
                // leaving one. With radius 1 and line [0,255,0], the seed is 0+0+255 = 255 and
                // each output is 255/3 = 85 after truncation, giving [85,85,85].
                sum +=
                    at(std::clamp(i + radius + 1, 0, length - 1)) - at(std::clamp(i - radius, 0, length - 1));
            }
        }
        alpha.swap(buffer);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, alpha[static_cast<size_t>(y) * w + x]));
}

} // namespace

void DrawShadow(QPainter& painter, const QPainterPath& shape, qreal blur, QPointF offset,
                const QColor& color) {
    // The margin leaves room for the blur's spread: blur 9 gives 29 pixels on each side, beyond
    // the 27 that three passes of radius 9 can reach.
    const int margin = static_cast<int>(blur * 3) + 2;
    const QRect bounds = shape.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    QImage mask(bounds.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        Prepare(p);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, Qt::black);
    }
    BlurAlpha(mask, static_cast<int>(blur));
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter p(&tinted);
        // DestinationIn keeps the colour only where the mask has alpha and scales the colour's
        // alpha by the mask's, so a translucent shadow colour stays translucent.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    painter.drawImage(bounds.topLeft() + offset, tinted);
}

void DrawFace(QPainter& painter, const QPainterPath& shape, const QColor& top, const QColor& bottom,
              const QColor& border, qreal highlight) {
    const QRectF area = shape.boundingRect();
    painter.fillPath(shape, Vertical(area, top, bottom));
    // highlight is an opacity from 0 to 1, so 0.35 gives alpha 89 after truncation. The clip keeps
    // the line inside rounded corners, and save/restore drop the clip and the pen afterwards.
    if (highlight > 0) {
        // A light inner edge along the top makes the face read as raised.
        painter.save();
        painter.setClipPath(shape);
        QColor light(255, 255, 255, static_cast<int>(255 * highlight));
        painter.setPen(QPen(light, 1));
        painter.drawLine(QPointF(area.left(), area.top() + 1.5), QPointF(area.right(), area.top() + 1.5));
        painter.restore();
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

QFont Face(int pixelSize, bool bold, bool italic) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void DrawText(QPainter& painter, const QRectF& area, int flags, const QString& text, const QFont& font,
              const QColor& color) {
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, flags, text);
    painter.restore();
}

// draw receives a freshly prepared painter on a transparent picture of its own, so clear-mode
// drawing inside it erases only that picture.
QImage Layer(int width, int height, const std::function<void(QPainter&)>& draw) {
    QImage layer = NewPicture(width, height);
    QPainter painter(&layer);
    Prepare(painter);
    draw(painter);
    return layer;
}

void Save(const QImage& picture, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    // The suffix picks the format regardless of case. A .bmp file is converted to 24-bit RGB and
    // loses alpha, while .png keeps ARGB. Any other suffix, or a failed write, throws with the
    // full path.
    const QString suffix = QFileInfo(name).suffix().toLower();
    bool saved = false;
    if (suffix == "bmp")
        saved = picture.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
    else if (suffix == "png")
        saved = picture.convertToFormat(QImage::Format_ARGB32).save(path, "PNG");
    if (!saved)
        throw std::runtime_error("cannot write " + path.toStdString());
}
