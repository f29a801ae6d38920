#pragma once
// A painted button with a picture, a caption and a caption font for each of its three states:
// normal, hot (pointer over it) and pressed. Hot and pressed fall back to the pictures and
// captions of the states before them when they have none of their own.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

enum class TObjectAlignment {
    tp_Left_Top,
    tp_Left_Middle,
    tp_Left_Bottom,
    tp_Center_Top,
    tp_Center_Middle,
    tp_Center_Bottom,
    tp_Right_Top,
    tp_Right_Middle,
    tp_Right_Bottom
};

enum class TButtonState { Normal = 0, Hot = 1, Pressed = 2 };

// A caption font: the face, size and style, and the colour the caption is drawn in.
struct TCaptionFont {
    QFont Font;
    QColor Color = Qt::black;
};

class TPNGButton : public QWidget {
    Q_OBJECT
public:
    explicit TPNGButton(QWidget* parent = nullptr);

    const QPixmap& PictureDefault() const { return pictures_[0]; }
    const QPixmap& PictureHot() const { return pictures_[1]; }
    const QPixmap& PicturePress() const { return pictures_[2]; }
    // With AutoSize on, the button takes the size of its default picture.
    void SetPictureDefault(const QPixmap& picture);
    void SetPictureHot(const QPixmap& picture);
    void SetPicturePress(const QPixmap& picture);
    // Loads a picture file straight into a state's picture, without the automatic sizing.
    // A missing or unreadable file raises an error naming it.
    void LoadPicture(TButtonState state, const QString& fileName);

    const QString& CaptionDefault() const { return captions_[0]; }
    const QString& CaptionHot() const { return captions_[1]; }
    const QString& CaptionPress() const { return captions_[2]; }
    void SetCaptionDefault(const QString& caption);
    void SetCaptionHot(const QString& caption);
    void SetCaptionPress(const QString& caption);
    // Sets the caption of every state at once.
    void SetCaption(const QString& caption);

    const TCaptionFont& FontDefault() const { return fonts_[0]; }
    const TCaptionFont& FontHot() const { return fonts_[1]; }
    const TCaptionFont& FontPress() const { return fonts_[2]; }
    void SetFontDefault(const TCaptionFont& font);
    void SetFontHot(const TCaptionFont& font);
    void SetFontPress(const TCaptionFont& font);
    // Sets the font of every state at once.
    void SetFont(const TCaptionFont& font);

    TObjectAlignment CaptionAlignment() const { return captionAlignment_; }
    void SetCaptionAlignment(TObjectAlignment alignment);
    TObjectAlignment PictureAlignment() const { return pictureAlignment_; }
    void SetPictureAlignment(TObjectAlignment alignment);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    // On, the pictures' transparent parts let the parent show through; off, they show the
    // button's window colour.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);

    TButtonState State() const { return state_; }

    // What the current state shows; the fallbacks are resolved.
    const QPixmap& CurrentPicture() const;
    const QString& CurrentCaption() const;
    const TCaptionFont& CurrentFont() const;
    // The top-left corner of an item of the given size placed by an alignment.
    static QPoint AlignedPosition(TObjectAlignment alignment, QSize area, QSize item);

    int Tag = 0;
    std::function<void()> OnClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetState(TButtonState state);
    int PictureIndex() const;

    QPixmap pictures_[3];
    QString captions_[3];
    TCaptionFont fonts_[3];
    TObjectAlignment captionAlignment_ = TObjectAlignment::tp_Center_Middle;
    TObjectAlignment pictureAlignment_ = TObjectAlignment::tp_Center_Middle;
    bool stretch_ = false;
    bool autoSize_ = true;
    bool transparent_ = true;
    TButtonState state_ = TButtonState::Normal;
};
