/*
 * Shows a picture, either unscaled from the top-left corner or smoothly stretched over the
 * widget's rectangle. A left press followed by a left release inside the widget becomes one
 * OnClick call, and pressed_ links the two mouse events.
 */
#include "views/Image.h"

#include "views/Graphics.h"
#include "views/UserAction.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void TImage::LoadFromFile(const QString& fileName) {
    SetPicture(LoadPicture(fileName));
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    if (stretch_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), picture_);
    } else {
        painter.drawPixmap(0, 0, picture_);
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    // For other buttons, or when there is no handler, the press is ignored so it passes on to the
    // parent.
    if (event->button() != Qt::LeftButton || !OnClick) {
        event->ignore();
        return;
    }
    pressed_ = true;
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = false;
    // A release outside the widget cancels the click.
    if (rect().contains(event->position().toPoint()) && OnClick)
        RunUserAction([this] { OnClick(this); });
}
