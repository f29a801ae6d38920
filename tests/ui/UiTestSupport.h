#pragma once
// Small helpers shared by the window tests: plain pictures, pixel comparisons and menus.

#include <QAction>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

// A picture in one colour; it has an alpha channel, as the window's PNG pictures do.
inline QPixmap SolidPicture(QSize size, const QColor& color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return QPixmap::fromImage(image);
}

// What a widget shows, as comparable pixels.
inline QImage Shown(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QImage Pixels(const QPixmap& picture) {
    return picture.toImage().convertToFormat(QImage::Format_RGB32);
}

inline QImage Pixels(const QString& file) {
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Whether any pixel of the picture has exactly the given colour.
inline bool HasColor(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == color.rgb())
                return true;
    return false;
}

// The captions of a menu's visible items, "-" for a separator.
inline QStringList VisibleItems(const QMenu* menu) {
    QStringList shown;
    for (QAction* action : menu->actions())
        if (action->isVisible())
            shown << (action->isSeparator() ? "-" : action->text());
    return shown;
}
