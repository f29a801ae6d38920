/*
 * Shows a placeholder by making it the box's own text in silver, while showingPlaceholder_ records
 * whether the text is the user's. The text colour doubles as state: TextChanged reads silver as
 * the placeholder showing, and ApplyMask masks only black text in a password box. Focusing the box
 * clears the placeholder, and leaving it empty brings the placeholder back. All instances share
 * one asterisk-masking style, owned by the application.
 */
#include "views/PlaceholderEdit.h"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);

// Masks password text with '*' whatever the platform's own mask character is.
class AsteriskMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* MaskStyle() {
    // Created once, on first use; a QApplication must already exist, since the style is parented
    // to qApp.
    static QStyle* style = [] {
        auto owned = std::make_unique<AsteriskMaskStyle>();
        owned->setParent(qApp); // lives as long as the application
        return owned.release();
    }();
    return style;
}

} // namespace

TPlaceholderEdit::TPlaceholderEdit(QWidget* parent) : QLineEdit(parent) {
    setStyle(MaskStyle());
    connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
    RefreshDisplay();
}

void TPlaceholderEdit::SetPlaceholder(const QString& placeholder) {
    placeholder_ = placeholder;
    RefreshDisplay();
}

QString TPlaceholderEdit::TextString() const {
    return showingPlaceholder_ ? QString() : text();
}

void TPlaceholderEdit::SetTextString(const QString& text) {
    setText(text);
    // The setText above already ran TextChanged with the old colour; the flag is set here from the
    // given text itself.
    showingPlaceholder_ = text.isEmpty();
    RefreshDisplay();
}

void TPlaceholderEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (showingPlaceholder_) {
        SetColor(Qt::black);
        // The colour is already black, so the TextChanged this triggers clears
        // showingPlaceholder_.
        setText(QString());
    }
}

void TPlaceholderEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    showingPlaceholder_ = text().isEmpty();
    RefreshDisplay();
}

void TPlaceholderEdit::RefreshDisplay() {
    if (showingPlaceholder_) {
        // The colour must change before setText, so the TextChanged that follows reads silver,
        // keeps the flag set and leaves the placeholder unmasked.
        SetColor(kSilver);
        setText(placeholder_);
    } else {
        SetColor(Qt::black);
        // Text written while the placeholder showed was put in unmasked; a password must
        // not stay readable once it is shown as the user's text.
        ApplyMask();
    }
}

void TPlaceholderEdit::TextChanged() {
    ApplyMask();
    // Every text change the user makes happens in black, so this is false for them; only the
    // silver placeholder text sets it.
    showingPlaceholder_ = color_ == kSilver;
}

void TPlaceholderEdit::ApplyMask() {
    setEchoMode(isPasswordEdit_ && color_ == QColor(Qt::black) ? QLineEdit::Password : QLineEdit::Normal);
}

void TPlaceholderEdit::SetColor(const QColor& color) {
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}
