#pragma once
// The editor of a password field: the password in clear text, a "Generate" button that fills
// it from the password generator under the user's generator settings, and a strength gauge
// that follows every change of the text. Copying the password puts it on the clipboard for a
// limited time only.

#include "views/FieldEntryView.h"

#include <QColor>

class QLabel;
class TGauge;
class TPNGButton;
class TPasswordEdit;

class TPasswordEntryView : public TFieldEntryView {
    Q_OBJECT
public:
    TPasswordEntryView(QWidget* owner, const std::string& value, int captionWidth, const QString& title,
                       std::string fieldName, const TEntryFrame& frame);

    std::string GetValue() const override;
    // Replaces the text with a new password made from the signed-in user's generator settings
    // ("passwordlength", "lowercasecharacter", "uppercasecharacter", "number", "punctuation");
    // an item the user's document lacks is taken from the default settings document. A length
    // that is not a whole number, a class that is not a yes/no value, or no class for a positive
    // length raises an error and leaves the text as it was.
    void GeneratePassword();
    // Recolours and refills the gauge from the text's strength.
    void RateStrength();

    // The bar colour of a strength rating; ratings above 1 keep the current colour.
    static QColor StrengthColor(double strength, const QColor& current);
    // The gauge's progress of a rating: rounded to a whole percent, halves to the even one.
    static int StrengthProgress(double strength);

    QLineEdit* Edit() const;
    TPNGButton* GenerateButton() const { return generateButton_; }
    QLabel* StrengthLabel() const { return strengthLabel_; }
    TGauge* Gauge() const { return gauge_; }

private:
    TPasswordEdit* edit_;
    TPNGButton* generateButton_;
    QLabel* strengthLabel_;
    TGauge* gauge_;
};
