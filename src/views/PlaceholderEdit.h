#pragma once
// A single-line edit box that shows a grey placeholder while it holds no text of the user's.
// The placeholder is the box's own text in silver: focusing the box empties it, leaving it
// empty brings the placeholder back. A password box masks the user's text with '*' but shows
// its placeholder readable.

#include <QColor>
#include <QLineEdit>

class TPlaceholderEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TPlaceholderEdit(QWidget* parent = nullptr);

    QString Placeholder() const { return placeholder_; }
    void SetPlaceholder(const QString& placeholder);

    // The user's text; empty while the placeholder shows.
    QString TextString() const;
    void SetTextString(const QString& text);

    bool IsPasswordEdit() const { return isPasswordEdit_; }
    // Takes effect at the next change of the text.
    void SetIsPasswordEdit(bool isPasswordEdit) { isPasswordEdit_ = isPasswordEdit; }

    bool ShowingPlaceholder() const { return showingPlaceholder_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void RefreshDisplay();
    void TextChanged();
    void SetColor(const QColor& color);
    void ApplyMask();

    bool showingPlaceholder_ = true;
    QString placeholder_;
    bool isPasswordEdit_ = false;
    QColor color_ = Qt::black;
};
