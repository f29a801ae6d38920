#pragma once
// Small helpers every view shares: fonts by pixel size, text colours, picture files and the
// creation of child widgets owned by their Qt parent.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>

// The interface face: "Arial" (Liberation Sans on Debian, metric-compatible).
QFont ArialFont(int pixelSize, bool bold = false, bool italic = false, bool underline = false);

// A character height given in points, in pixels on the 96 dpi surface the layout is drawn for.
int PointsToPixels(int points);

// Sets the colour a label or edit draws its text in.
void SetTextColor(QWidget* widget, const QColor& color);

// Sets the colour a widget fills its background with, and makes it fill it.
void SetBackgroundColor(QWidget* widget, const QColor& color);

// Loads a picture file; the format follows the extension. A missing or unreadable file raises
// EFOpenError naming the file. Pictures are shared: a file loaded again, unchanged, costs no
// decoding.
QPixmap LoadPicture(const std::string& fileName);
QPixmap LoadPicture(const QString& fileName);

// Creates a widget owned by its Qt parent: the parent destroys it.
template <typename T, typename... Args> T* CreateChild(QWidget* parent, Args&&... args) {
    auto child = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return child.release();
}
