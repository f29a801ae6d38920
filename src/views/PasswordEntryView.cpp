/*
 * Builds the editor of a password field: a line edit that hands copied or cut text to the
 * clipboard guard, a Generate button, and a strength gauge with its label. The constructor places
 * the children and connects textChanged to RateStrength, so the gauge follows every edit and every
 * generated password. A click on Generate runs GeneratePassword, which reads the generator
 * settings afresh, turns the four switches into a class mask and replaces the text.
 * TGeneratorSettings takes each item from the user's document first and from the default document
 * otherwise, loading the default document at most once per instance.
 */
#include "views/PasswordEntryView.h"

#include "base/Errors.h"
#include "base/Localizer.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "security/PasswordGenerator.h"
#include "session/ApplicationContext.h"
#include "views/ClipboardGuard.h"
#include "views/Gauge.h"
#include "views/Graphics.h"
#include "views/PNGButton.h"
#include "views/UserAction.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <limits>
#include <memory>

// The password box: what is copied or cut from it leaves the clipboard again after a while.
class TPasswordEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Taken before the base handler runs, because a Cut removes the selection and selectedText
        // would then be empty.
        const QString selected = selectedText();
        QLineEdit::keyPressEvent(event);
        // Comparing against the standard key sequences matches whatever shortcut the platform
        // binds to copy and cut.
        if (event == QKeySequence::Copy || event == QKeySequence::Cut)
            GuardCopy(selected);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        // The menu's items carry no names to tell Copy and Cut by; what the clipboard receives
        // while the menu is open does.
        const QString selected = selectedText();
        bool copied = false;
        // Any clipboard change while the modal menu is open sets the flag; GuardCopy then checks
        // that the clipboard really holds the selection.
        const auto watch = connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                                   [&copied] { copied = true; });
        // The standard context menu belongs to the caller, so the unique_ptr deletes it after exec
        // returns.
        std::unique_ptr<QMenu> menu(createStandardContextMenu());
        menu->exec(event->globalPos());
        // Disconnected before returning, because the lambda holds a reference to the local flag,
        // which would dangle on any later clipboard change.
        disconnect(watch);
        if (copied)
            GuardCopy(selected);
    }

private:
    static void GuardCopy(const QString& selected) {
        // An empty selection guards nothing, and a clipboard that no longer equals the selected
        // text is left alone.
        if (!selected.isEmpty() && QGuiApplication::clipboard()->text() == selected)
            TClipboardGuard::Copied(selected);
    }
};

namespace {

constexpr int kEditTop = 10;
constexpr int kEditHeight = 29;

// A class switch; a value that is no yes/no at all is refused, not taken as off.
bool ReadSwitch(const std::string& value) {
    // An empty result means the text is not a yes/no value at all.
    const auto on = ReadBoolean(value);
    if (!on)
        throw EConvertError("'" + value + "' is not a valid boolean value");
    return *on;
}

// The generator settings of the signed-in user; an item the user's document lacks comes from
// the default document, so that an account whose document predates an item still generates.
class TGeneratorSettings {
public:
    TGeneratorSettings() {
        // With nobody signed in, user_ stays null and every item comes from the default document.
        if (Context().CurrentUser)
            user_ = &Context().CurrentUser->GetSetting();
    }
    std::string Value(const std::string& name) {
        if (user_)
            if (const TSettingItem* item = TSettingItem::Find(name, *user_))
                return item->Value;
        // Loaded lazily and kept, so the default document is read at most once however many items
        // are missing.
        if (!defaults_)
            defaults_ = TSetting::LoadDefault();
        if (const TSettingItem* item = TSettingItem::Find(name, *defaults_))
            return item->Value;
        // Reached only when neither the user's document nor the default document has the item.
        throw Exception("The password generator setting \"" + name + "\" is missing");
    }

private:
    const TSetting* user_ = nullptr;
    std::unique_ptr<TSetting> defaults_;
};

} // namespace

TPasswordEntryView::TPasswordEntryView(QWidget* owner, const std::string& value, int captionWidth,
                                       const QString& title, std::string fieldName, const TEntryFrame& frame)
    : TFieldEntryView(owner, captionWidth, title, std::move(fieldName), frame) {
    edit_ = CreateChild<TPasswordEdit>(this);
    // Raised from QLineEdit's default limit of 32767 characters, so a long stored value is not cut
    // short.
    edit_->setMaxLength(std::numeric_limits<int>::max());
    edit_->setText(QString::fromStdString(value));
    // Moves the view back to the start of a long value, which setText leaves scrolled to its end.
    edit_->setCursorPosition(0);
    PlaceEditor(edit_, 350, kEditHeight, true);

    generateButton_ = CreateChild<TPNGButton>(this);
    generateButton_->SetCaption(QString::fromStdString(TLocalizer::Localize("Generate")));
    TCaptionFont buttonFont = generateButton_->FontDefault();
    buttonFont.Color = Qt::white;
    generateButton_->SetFont(buttonFont);
    generateButton_->SetStretch(true);
    generateButton_->LoadPicture(TButtonState::Normal,
                                 QString::fromStdString(ImagesFolder() + "button_blue.png"));
    generateButton_->LoadPicture(TButtonState::Pressed,
                                 QString::fromStdString(ImagesFolder() + "button_blue_highlighted.png"));
    // Caption width plus 20 pixels of padding; a caption 60 pixels wide gives an 80-pixel button.
    const int buttonWidth =
        QFontMetrics(buttonFont.Font).horizontalAdvance(generateButton_->CaptionDefault()) + 20;
    // Level with the edit box's middle would be 11; the picture's shadow asks for 3 higher.
    generateButton_->setGeometry(edit_->x() + edit_->width() + 10, 9, buttonWidth, 25);
    generateButton_->OnClick = [this] { RunUserAction([this] { GeneratePassword(); }); };

    gauge_ = CreateChild<TGauge>(this);
    // The gauge sits 20 pixels below the edit box: 10 + 29 + 20 = 59.
    gauge_->setGeometry(captionWidth + 30, kEditTop + kEditHeight + 20, 200, 17);
    gauge_->SetKind(TGaugeKind::gkHorizontalBar);
    gauge_->SetShowText(true);

    strengthLabel_ = CreateChild<QLabel>(this);
    strengthLabel_->setText(QString::fromStdString(TLocalizer::Localize("Strength")));
    strengthLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    strengthLabel_->setGeometry(10, 57, captionWidth, 21);

    // For example, a caption of 120, the edit's 350 and a button of 80 give 590 by 96 pixels.
    resize(captionWidth + edit_->width() + buttonWidth + 40, 49 + 17 + 30);

    connect(edit_, &QLineEdit::textChanged, this, [this] { RateStrength(); });
    // The initial text was set before the connection existed, so the gauge is filled once here.
    RateStrength();
}

QLineEdit* TPasswordEntryView::Edit() const {
    return edit_;
}

std::string TPasswordEntryView::GetValue() const {
    return edit_->text().toStdString();
}

void TPasswordEntryView::GeneratePassword() {
    // Settings are read at each click: a change on the settings page counts at once.
    TGeneratorSettings settings;
    const int length = TUser::ToInteger(settings.Value("passwordlength"));
    // A bitmask of generator classes; every switch that reads as on adds its flag.
    int classes = 0;
    if (ReadSwitch(settings.Value("number")))
        classes |= TPasswordGenerator::Digits;
    if (ReadSwitch(settings.Value("lowercasecharacter")))
        classes |= TPasswordGenerator::LowerCase;
    if (ReadSwitch(settings.Value("uppercasecharacter")))
        classes |= TPasswordGenerator::UpperCase;
    if (ReadSwitch(settings.Value("punctuation")))
        classes |= TPasswordGenerator::Punctuation;
    // This is the last step, so an exception from any setting leaves the text unchanged; the new
    // text fires textChanged, which rates it.
    edit_->setText(QString::fromStdString(TPasswordGenerator::Generate(length, classes)));
}

// Thresholds are inclusive: 0.25 is red and 0.3 is yellow. A rating above 1 or NaN fails every
// test and keeps the current colour.
QColor TPasswordEntryView::StrengthColor(double strength, const QColor& current) {
    if (strength <= 0.25)
        return QColor(0xFE, 0x00, 0x00);
    if (strength <= 0.5)
        return QColor(0xFF, 0xD7, 0x00);
    if (strength <= 0.75)
        return QColor(0xAC, 0xFF, 0x2F);
    if (strength <= 1)
        return QColor(0x00, 0x7F, 0x00);
    return current;
}

int TPasswordEntryView::StrengthProgress(double strength) {
    // Halves go to the even percent: 0.625 gives 62.5 and then 62, while 0.875 gives 87.5 and then
    // 88.
    return static_cast<int>(RoundHalfToEven(strength * 100));
}

void TPasswordEntryView::RateStrength() {
    const double strength = TPasswordGenerator::Strength(edit_->text().toStdString());
    // Passing the current colour lets an out-of-range rating leave the bar's colour as it is.
    gauge_->SetForeColor(StrengthColor(strength, gauge_->ForeColor()));
    gauge_->SetProgress(StrengthProgress(strength));
}
