#pragma once
// A picture control: shows a picture at its own size from the top-left corner, or stretched
// over the whole control; transparent parts let the parent show through. A click (press and
// release over it) runs OnClick.

#include <QPixmap>
#include <QWidget>

#include <functional>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const QPixmap& Picture() const { return picture_; }
    void SetPicture(const QPixmap& picture);
    // Loads the picture file; a missing or unreadable file raises an error naming it.
    void LoadFromFile(const QString& fileName);

    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);

    // A number the owner may use to tell its pictures apart.
    int Tag = 0;
    std::function<void(TImage*)> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    bool stretch_ = false;
    bool pressed_ = false;
};
