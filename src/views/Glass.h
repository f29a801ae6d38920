#pragma once
// A see-through container: it never paints a background of its own, and combines its colour
// with what lies beneath it by a raster operation. White with gsSrcAnd or gsSrcCopy leaves
// the background as it is, so the glass is an invisible holder for the controls on it.

#include <QColor>
#include <QWidget>

#include <functional>

enum class TGlassStyle {
    gsBlackness,
    gsDstInvert,
    gsMergeCopy,
    gsMergePaint,
    gsNotSrcCopy,
    gsNotSrcErase,
    gsPatCopy,
    gsPatInvert,
    gsPatPaint,
    gsSrcAnd,
    gsSrcCopy,
    gsSrcErase,
    gsSrcInvert,
    gsSrcPaint,
    gsWhiteness
};

class TGlass : public QWidget {
    Q_OBJECT
public:
    explicit TGlass(QWidget* parent = nullptr);

    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    TGlassStyle Style() const { return style_; }
    void SetStyle(TGlassStyle style);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool ctl3D);

    std::function<void()> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::white;
    TGlassStyle style_ = TGlassStyle::gsSrcAnd;
    bool ctl3D_ = false;
};
