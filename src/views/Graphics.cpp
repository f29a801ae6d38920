#include "views/Graphics.h"

#include "base/Errors.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPalette>

#include <cmath>
#include <unordered_map>

QFont ArialFont(int pixelSize, bool bold, bool italic, bool underline) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

int PointsToPixels(int points) {
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void SetBackgroundColor(QWidget* widget, const QColor& color) {
    // Only the window colour: edit boxes inside keep their own (white) base.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

namespace {

struct CachedPicture {
    QDateTime modified;
    qint64 size = 0;
    QPixmap pixmap;
};

} // namespace

QPixmap LoadPicture(const QString& fileName) {
    // Rows of long lists load the same two pictures thousands of times; decoding them once
    // keeps a rebuild fast, and the file's time and size tell when it has to be read again.
    static std::unordered_map<QString, CachedPicture> cache;
    const QFileInfo info(fileName);
    if (!info.isFile())
        throw EFOpenError("Cannot open file \"" + fileName.toStdString() + "\".");
    auto found = cache.find(fileName);
    if (found != cache.end() && found->second.modified == info.lastModified() &&
        found->second.size == info.size())
        return found->second.pixmap;

    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(false);
    QPixmap pixmap = QPixmap::fromImageReader(&reader);
    if (pixmap.isNull())
        throw EFOpenError("Cannot read the picture in \"" + fileName.toStdString() + "\".");
    cache[fileName] = CachedPicture{info.lastModified(), info.size(), pixmap};
    return pixmap;
}

QPixmap LoadPicture(const std::string& fileName) {
    return LoadPicture(QString::fromStdString(fileName));
}
