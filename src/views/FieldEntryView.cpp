/*
 * Builds each line of the form. The base places a right-aligned caption at a fixed inset, and each
 * subclass creates its editor, then calls PlaceEditor. PlaceEditor puts the editor right of the
 * caption column and sizes the whole entry around it. GetValue turns the editor's contents back
 * into stored text. The combo box and date views keep the stored text, so a value that matches no
 * option, or that cannot be read, comes back unchanged.
 */
#include "views/FieldEntryView.h"

#include "base/Numbers.h"
#include "base/Runtime.h"
#include "views/DateTimePicker.h"
#include "views/DesktopServices.h"
#include "views/Graphics.h"
#include "views/UserAction.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace {

// The space between the entry's edge and its caption and editor.
constexpr int kInset = 10;
constexpr int kCaptionHeight = 21;
// The space between the caption column and the editor.
constexpr int kCaptionGap = 20;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Line edits cut their text at 32767 characters unless told otherwise; a stored value is
// never shortened by being shown.
QLineEdit* CreateLineEdit(QWidget* parent, const std::string& value) {
    auto* edit = CreateChild<QLineEdit>(parent);
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setText(Text(value));
    // Setting the text puts the cursor at the end, which would scroll a long value to its tail.
    // Moving it to 0 shows the value's start.
    edit->setCursorPosition(0);
    return edit;
}

} // namespace

// --- TFieldEntryView ---

TFieldEntryView::TFieldEntryView(QWidget* owner, int captionWidth, const QString& title,
                                 std::string fieldName, const TEntryFrame& frame)
    : QWidget(owner), imagesFolder_(Runtime().ImagesFolder), fieldName_(std::move(fieldName)),
      captionWidth_(captionWidth), frame_(frame) {
    // Drawn in the parent's colour: the panel itself paints nothing.
    setFont(EntryFont());
    move(frame.Left, frame.Top);
    captionLabel_ = CreateChild<QLabel>(this);
    captionLabel_->setText(title);
    captionLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The caption starts at the top inset. PlaceEditor may move it down.
    captionLabel_->setGeometry(kInset, kInset, captionWidth, kCaptionHeight);
}

QFont TFieldEntryView::EntryFont() {
    return ArialFont(PointsToPixels(10));
}

int TFieldEntryView::CaptionTextWidth(const QString& text) {
    // Built once on the first call, from the same font as the captions.
    static const QFontMetrics metrics(EntryFont());
    return metrics.horizontalAdvance(text);
}

void TFieldEntryView::PlaceEditor(QWidget* editor, int widthCap, int height, bool centreCaption,
                                  int extraWidth) {
    // Example: frame width 500, caption 100 and cap 350 give min(400, 350) = 350. A caption wider
    // than the frame gives 0, not a negative width.
    const int width = std::max(0, std::min(frame_.Width - captionWidth_, widthCap));
    // The editor's left edge is 10 + caption width + 20.
    editor->setGeometry(kInset + captionWidth_ + kCaptionGap, kInset, width, height);
    if (centreCaption) {
        // Example: height 29 gives (29-21)/2 = 4, so the caption top is 14. Height 21 leaves it at
        // 10. A half such as 0.5 rounds to the even 0.
        const int top = kInset + static_cast<int>(RoundHalfToEven((height - kCaptionHeight) / 2.0));
        captionLabel_->move(kInset, top);
    }
    // Example: the text entry with height 29 is 49 high. The height is never less than the
    // caption's 21 plus both insets, which is 41.
    resize(captionWidth_ + width + 2 * kCaptionGap + extraWidth,
           std::max(kCaptionHeight + 2 * kInset, height + 2 * kInset));
}

// --- TTextFieldEntryView ---

TTextFieldEntryView::TTextFieldEntryView(QWidget* owner, const std::string& value, int captionWidth,
                                         const QString& title, std::string fieldName,
                                         const TEntryFrame& frame)
    : TFieldEntryView(owner, captionWidth, title, std::move(fieldName), frame) {
    edit_ = CreateLineEdit(this, value);
    PlaceEditor(edit_, 350, 29, true);
}

std::string TTextFieldEntryView::GetValue() const {
    return edit_->text().toStdString();
}

// --- TUrlTextFieldEntryView ---

TUrlTextFieldEntryView::TUrlTextFieldEntryView(QWidget* owner, const std::string& value, int captionWidth,
                                               const QString& title, std::string fieldName,
                                               const TEntryFrame& frame)
    : TTextFieldEntryView(owner, value, captionWidth, title, std::move(fieldName), frame) {
    const QPixmap picture = LoadPicture(ImagesFolder() + "button_url.bmp");
    openButton_ = CreateChild<QToolButton>(this);
    openButton_->setAutoRaise(true);
    openButton_->setIcon(QIcon(picture));
    // The icon is never larger than the 30x30 button.
    openButton_->setIconSize(picture.size().boundedTo(QSize(30, 30)));
    // right() is the edit's last pixel, so +1 then 10 leaves a 10-pixel gap before the button.
    openButton_->setGeometry(edit_->geometry().right() + 1 + 10, 11, 30, 30);
    // Tab and clicks leave the focus where it was.
    openButton_->setFocusPolicy(Qt::NoFocus);
    connect(openButton_, &QToolButton::clicked, this, [this] { RunUserAction([this] { OpenUrl(); }); });
    // 40 covers the 10-pixel gap and the 30-pixel button.
    resize(width() + 40, height());
}

QString TUrlTextFieldEntryView::AddressToOpen(const QString& text) {
    if (text.isEmpty())
        return {};
    if (!text.contains(QLatin1String("http")) && !text.contains(QLatin1String("www")))
        return QStringLiteral("http://") + text;
    return text;
}

void TUrlTextFieldEntryView::OpenUrl() {
    const QString address = AddressToOpen(edit_->text());
    // The answer from OpenAddress is not used.
    if (!address.isEmpty())
        OpenAddress(address);
}

// --- TTextViewEntryView ---

TTextViewEntryView::TTextViewEntryView(QWidget* owner, const std::string& value, int captionWidth,
                                       const QString& title, std::string fieldName, const TEntryFrame& frame)
    : TFieldEntryView(owner, captionWidth, title, std::move(fieldName), frame) {
    memo_ = CreateChild<QPlainTextEdit>(this);
    // No wrapping, so each line shows as stored, with both scroll bars always present.
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Stored CR LF pairs become LF for the editor. GetValue turns them back.
    memo_->setPlainText(Text(value).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    PlaceEditor(memo_, 400, 230, false);
}

std::string TTextViewEntryView::GetValue() const {
    // The raw text keeps non-breaking spaces, which the plain-text view turns into blanks.
    QString text = memo_->document()->toRawText();
    // Paragraph separators first become LF, then every LF becomes CR LF. Example: "a\nb" is read
    // back as "a\r\nb".
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text.toStdString();
}

// --- TComboBoxEntryView ---

TComboBoxEntryView::TComboBoxEntryView(QWidget* owner, const std::string& value, int captionWidth,
                                       const QString& title, std::string fieldName, const TEntryFrame& frame)
    : TFieldEntryView(owner, captionWidth, title, std::move(fieldName), frame), value_(value) {
    comboBox_ = CreateChild<QComboBox>(this);
    PlaceEditor(comboBox_, 127, 21, true);
}

void TComboBoxEntryView::LoadOptionsToComboBox(const QStringList& options) {
    comboBox_->addItems(options);
    // Pick only: the user cannot type a value of their own.
    comboBox_->setEditable(false);
    const QString value = Text(value_);
    int selected = -1;
    // The first match wins. Example: options "Yes" and "yes" with the value "YES" select index 0.
    for (int i = 0; i < options.size() && selected < 0; ++i) {
        if (options[i].compare(value, Qt::CaseInsensitive) == 0)
            selected = i;
    }
    // -1 leaves nothing selected, which GetValue takes as a signal to answer the stored value.
    comboBox_->setCurrentIndex(selected);
}

std::string TComboBoxEntryView::GetValue() const {
    // A stored value that matches no option stays what it was until the user picks one.
    if (comboBox_->currentIndex() < 0)
        return value_;
    return comboBox_->currentText().toStdString();
}

// --- TDateTimeEntryView ---

namespace {

// A fixed day for time values, far from the lowest moment the picker offers.
const QDate kTimeDay(2000, 1, 1);

// The time written in "HH:mm:ss", or in one of the forms a locale's long time format gives
// ("3:04:05 PM", "15.04.05", with or without a time zone's name after it).
QTime ReadTime(const QString& text) {
    // Tried in this order, and the first valid reading wins.
    static const char* const formats[] = {"HH:mm:ss",   "H:mm:ss",  "h:mm:ss AP", "hh:mm:ss AP",
                                          "AP h:mm:ss", "HH.mm.ss", "H.mm.ss"};
    // Example: "3:04:05 PM UTC" fails with three words. Then "3:04:05 PM" matches "h:mm:ss AP" and
    // gives 15:04:05.
    const QStringList words = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A trailing time zone name is dropped word by word.
    for (qsizetype count = words.size(); count > 0; --count) {
        const QString candidate = words.first(count).join(QLatin1Char(' '));
        for (const char* format : formats) {
            const QTime time = QTime::fromString(candidate, QLatin1String(format));
            if (time.isValid())
                return time;
        }
        // The system locale first, then the application's default, each in long then short format.
        for (const QLocale& locale : {QLocale::system(), QLocale()}) {
            for (const auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                const QTime time = locale.toTime(candidate, format);
                if (time.isValid())
                    return time;
            }
        }
    }
    // Invalid for blank text, which gives no words, and for text no format reads.
    return {};
}

} // namespace

TDateTimeEntryView::TDateTimeEntryView(QWidget* owner, const std::string& value, int captionWidth,
                                       const QString& title, std::string fieldName, const TEntryFrame& frame,
                                       TKind kind)
    : TFieldEntryView(owner, captionWidth, title, std::move(fieldName), frame), kind_(kind), value_(value) {
    picker_ = CreateChild<TDateTimePicker>(this);
    // The display format is also the stored format, so GetValue writes what the user sees.
    picker_->setDisplayFormat(Format(kind));
    // Dates drop down a calendar; times, and dates with times, change part by part.
    picker_->setCalendarPopup(kind == Date);
    // Date and time pickers are 127 wide, date-and-time pickers 230, and all are 27 high.
    PlaceEditor(picker_, kind == DateTime ? 230 : 127, 27, true);

    const QString text = Text(value);
    // Text that cannot be read, is empty or is out of range leaves the picker blank, showing the
    // stored text.
    if (!picker_->SetMoment(ReadValue(kind, text)))
        picker_->SetBlank(text);
}

QString TDateTimeEntryView::Format(TKind kind) {
    switch (kind) {
    case Date:
        return QStringLiteral("yyyy-MM-dd");
    case Time:
        return QStringLiteral("HH:mm:ss");
    case DateTime:
        break;
    }
    return QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QDateTime TDateTimeEntryView::ReadValue(TKind kind, const QString& text) {
    switch (kind) {
    case Date: {
        const QDate date = QDate::fromString(text, Format(Date));
        // A date alone is held at midnight, marked UTC like every picker value.
        return date.isValid() ? QDateTime(date, QTime(0, 0, 0), Qt::UTC) : QDateTime();
    }
    case Time: {
        const QTime time = ReadTime(text);
        // The time goes on a fixed day. SetMoment replaces the date anyway in a picker of times
        // alone.
        return time.isValid() ? QDateTime(kTimeDay, time, Qt::UTC) : QDateTime();
    }
    case DateTime:
        break;
    }
    // Date and time read apart, as wall-clock parts: a moment in a daylight-saving gap is kept.
    if (text.size() != 19 || text.at(10) != QLatin1Char(' '))
        return {};
    // The first ten characters are the date, and those from index 11 are the time.
    const QDate date = QDate::fromString(text.left(10), Format(Date));
    const QTime time = QTime::fromString(text.mid(11), Format(Time));
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

std::string TDateTimeEntryView::GetValue() const {
    // While blank, the stored text goes back unchanged, even when empty.
    if (picker_->IsBlank())
        return value_;
    return picker_->dateTime().toString(Format(kind_)).toStdString();
}
