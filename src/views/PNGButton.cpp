/*
 * Paints a three-state button whose state, changed by enter, leave, press and release events,
 * indexes the arrays of pictures, captions and fonts. PictureIndex and CurrentCaption fall back
 * from pressed to hot to default when a slot is empty. paintEvent draws the current picture,
 * aligned or stretched, and then the aligned caption over it. Each setter stores its value and
 * requests a repaint; only the default picture, with AutoSize on, also resizes the button.
 */
#include "views/PNGButton.h"

#include "views/Graphics.h"
#include "views/UserAction.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kDisabledCaption(0xC0, 0xC0, 0xC0);

// The enum's values 0, 1 and 2 double as indices into the picture, caption and font arrays.
int Index(TButtonState state) {
    return static_cast<int>(state);
}

} // namespace

TPNGButton::TPNGButton(QWidget* parent) : QWidget(parent) {
    resize(75, 25);
    // Every state starts with the widget's own font and the black colour that TCaptionFont
    // defaults to.
    for (auto& font : fonts_)
        font.Font = QWidget::font();
    setMouseTracking(false);
}

void TPNGButton::SetPictureDefault(const QPixmap& picture) {
    pictures_[0] = picture;
    if (autoSize_ && !picture.isNull())
        resize(picture.size());
    update();
}

void TPNGButton::SetPictureHot(const QPixmap& picture) {
    pictures_[1] = picture;
    update();
}

void TPNGButton::SetPicturePress(const QPixmap& picture) {
    pictures_[2] = picture;
    update();
}

void TPNGButton::LoadPicture(TButtonState state, const QString& fileName) {
    const int i = Index(state);
    // The qualified name calls the shared caching file loader rather than this member, and a
    // failed load throws before the slot changes.
    pictures_[i] = ::LoadPicture(fileName);
    update();
}

void TPNGButton::SetCaptionDefault(const QString& caption) {
    captions_[0] = caption;
    update();
}

void TPNGButton::SetCaptionHot(const QString& caption) {
    captions_[1] = caption;
    update();
}

void TPNGButton::SetCaptionPress(const QString& caption) {
    captions_[2] = caption;
    update();
}

void TPNGButton::SetCaption(const QString& caption) {
    for (auto& c : captions_)
        c = caption;
    update();
}

void TPNGButton::SetFontDefault(const TCaptionFont& font) {
    fonts_[0] = font;
    update();
}

void TPNGButton::SetFontHot(const TCaptionFont& font) {
    fonts_[1] = font;
    update();
}

void TPNGButton::SetFontPress(const TCaptionFont& font) {
    fonts_[2] = font;
    update();
}

void TPNGButton::SetFont(const TCaptionFont& font) {
    for (auto& f : fonts_)
        f = font;
    update();
}

void TPNGButton::SetCaptionAlignment(TObjectAlignment alignment) {
    captionAlignment_ = alignment;
    update();
}

void TPNGButton::SetPictureAlignment(TObjectAlignment alignment) {
    pictureAlignment_ = alignment;
    update();
}

void TPNGButton::SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
}

void TPNGButton::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_ && !pictures_[0].isNull())
        resize(pictures_[0].size());
    update();
}

void TPNGButton::SetTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

// With only a default and a pressed picture set, the hot state shows the default, while pressing
// shows the pressed one.
int TPNGButton::PictureIndex() const {
    switch (state_) {
    case TButtonState::Pressed:
        if (!pictures_[2].isNull())
            return 2;
        [[fallthrough]];
    case TButtonState::Hot:
        if (!pictures_[1].isNull())
            return 1;
        [[fallthrough]];
    case TButtonState::Normal:
        break;
    }
    return 0;
}

const QPixmap& TPNGButton::CurrentPicture() const {
    return pictures_[PictureIndex()];
}

const QString& TPNGButton::CurrentCaption() const {
    switch (state_) {
    case TButtonState::Pressed:
        if (!captions_[2].isEmpty())
            return captions_[2];
        [[fallthrough]];
    case TButtonState::Hot:
        if (!captions_[1].isEmpty())
            return captions_[1];
        [[fallthrough]];
    case TButtonState::Normal:
        break;
    }
    return captions_[0];
}

const TCaptionFont& TPNGButton::CurrentFont() const {
    // Unlike pictures and captions, fonts have no fallback: each state uses its own slot as it
    // stands.
    return fonts_[Index(state_)];
}

QPoint TPNGButton::AlignedPosition(TObjectAlignment alignment, QSize area, QSize item) {
    // The alignments are listed column by column, so value/3 picks the column and value%3 the row:
    // tp_Right_Middle (7) is column 2, row 1. For an area of 75 by 25 and an item of 40 by 10,
    // that gives (35, 7); an item larger than the area gives negative coordinates.
    const int column = static_cast<int>(alignment) / 3; // left, centre, right
    const int row = static_cast<int>(alignment) % 3;    // top, middle, bottom
    const int x = column == 0   ? 0
                  : column == 1 ? (area.width() - item.width()) / 2
                                : area.width() - item.width();
    const int y = row == 0   ? 0
                  : row == 1 ? (area.height() - item.height()) / 2
                             : area.height() - item.height();
    return {x, y};
}

void TPNGButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap& picture = CurrentPicture();
    if (!picture.isNull()) {
        const QRect area =
            stretch_ ? rect()
                     : QRect(AlignedPosition(pictureAlignment_, size(), picture.size()), picture.size());
        // With Transparent off, only the picture's rectangle gets the window colour; the rest of
        // the button is left unpainted.
        if (!transparent_)
            painter.fillRect(area, palette().window());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(area, picture);
    }
    const QString& caption = CurrentCaption();
    if (caption.isEmpty())
        return;
    const TCaptionFont& font = CurrentFont();
    const QFontMetrics metrics(font.Font);
    // The caption's box is its advance width and line height, so the alignment places the whole
    // line.
    const QSize textSize(metrics.horizontalAdvance(caption), metrics.height());
    const QPoint at = AlignedPosition(captionAlignment_, size(), textSize);
    painter.setFont(font.Font);
    painter.setPen(isEnabled() ? font.Color : kDisabledCaption);
    // drawText takes the baseline, so the ascent is added to the aligned top edge.
    painter.drawText(at.x(), at.y() + metrics.ascent(), caption);
}

void TPNGButton::SetState(TButtonState state) {
    state_ = state;
    update();
}

void TPNGButton::enterEvent(QEnterEvent*) {
    SetState(TButtonState::Hot);
    if (OnMouseEnter)
        RunUserAction(OnMouseEnter);
}

void TPNGButton::leaveEvent(QEvent*) {
    // The leave handler runs while the state is still hot or pressed; only afterwards does the
    // button turn normal.
    if (OnMouseLeave)
        RunUserAction(OnMouseLeave);
    SetState(TButtonState::Normal);
}

void TPNGButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    SetState(TButtonState::Pressed);
}

void TPNGButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release is ignored unless the state is Pressed, that is, unless a left press on this
    // button came first.
    if (event->button() != Qt::LeftButton || state_ != TButtonState::Pressed)
        return;
    // A release outside the button fires no click, though the state still becomes hot.
    SetState(TButtonState::Hot);
    if (rect().contains(event->position().toPoint()) && OnClick)
        RunUserAction(OnClick);
}

void TPNGButton::changeEvent(QEvent* event) {
    // Enabling or disabling switches the caption between its font colour and grey, so a repaint is
    // needed.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}
