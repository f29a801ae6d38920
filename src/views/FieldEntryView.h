#pragma once
// One line of the credential form: the field's caption on the left and an editor on the right.
// Each subclass adds its editor and reads it back as the value text the credential stores.
// Every entry view lays itself out from a frame (its left, top and the width it may use) and
// the caption width shared by the whole form.

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TDateTimePicker;

// Where an entry view goes: its left and top, and the width it may use; the height follows
// from its editor.
struct TEntryFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
};

class TFieldEntryView : public QWidget {
    Q_OBJECT
public:
    // The caption shows the title as stored; captionWidth is the width of every caption of the
    // form.
    TFieldEntryView(QWidget* owner, int captionWidth, const QString& title, std::string fieldName,
                    const TEntryFrame& frame);

    // What the editor holds, as the credential stores it.
    virtual std::string GetValue() const = 0;

    const std::string& FieldName() const { return fieldName_; }
    QLabel* CaptionLabel() const { return captionLabel_; }
    const std::string& ImagesFolder() const { return imagesFolder_; }

    // The captions' font: Arial 10 point.
    static QFont EntryFont();
    // The width a caption needs for this text in the captions' font.
    static int CaptionTextWidth(const QString& text);

protected:
    // Places the editor right of the caption, at most widthCap wide, and sizes the entry around
    // it: extraWidth is what the subclass adds to the right of the editor. With centreCaption
    // the caption moves down to sit level with the editor's middle.
    void PlaceEditor(QWidget* editor, int widthCap, int height, bool centreCaption, int extraWidth = 0);
    int CaptionWidth() const { return captionWidth_; }
    const TEntryFrame& Frame() const { return frame_; }

private:
    std::string imagesFolder_;
    QLabel* captionLabel_;
    std::string fieldName_;
    int captionWidth_;
    TEntryFrame frame_;
};

// A single-line edit box; also the editor of every datatype the form does not know.
class TTextFieldEntryView : public TFieldEntryView {
    Q_OBJECT
public:
    TTextFieldEntryView(QWidget* owner, const std::string& value, int captionWidth, const QString& title,
                        std::string fieldName, const TEntryFrame& frame);
    std::string GetValue() const override;
    QLineEdit* Edit() const { return edit_; }

protected:
    QLineEdit* edit_;
};

// The edit box with a flat button that opens the address in the desktop's browser.
class TUrlTextFieldEntryView : public TTextFieldEntryView {
    Q_OBJECT
public:
    // Raises EFOpenError when the button's picture "button_url.bmp" cannot be read.
    TUrlTextFieldEntryView(QWidget* owner, const std::string& value, int captionWidth, const QString& title,
                           std::string fieldName, const TEntryFrame& frame);
    // Opens the address: nothing for an empty box; "http://" goes in front of an address that
    // names neither "http" nor "www".
    void OpenUrl();
    // The address OpenUrl opens for a text, or empty when it opens nothing.
    static QString AddressToOpen(const QString& text);
    QToolButton* OpenButton() const { return openButton_; }

private:
    QToolButton* openButton_;
};

// A multi-line text box with both scroll bars; lines are stored joined by CR LF.
class TTextViewEntryView : public TFieldEntryView {
    Q_OBJECT
public:
    TTextViewEntryView(QWidget* owner, const std::string& value, int captionWidth, const QString& title,
                       std::string fieldName, const TEntryFrame& frame);
    std::string GetValue() const override;
    QPlainTextEdit* Memo() const { return memo_; }

private:
    QPlainTextEdit* memo_;
};

// A pick-only list of options. The stored value selects the option equal to it without regard
// to letter case; a value that matches none is kept, and read back, until the user picks one.
class TComboBoxEntryView : public TFieldEntryView {
    Q_OBJECT
public:
    TComboBoxEntryView(QWidget* owner, const std::string& value, int captionWidth, const QString& title,
                       std::string fieldName, const TEntryFrame& frame);
    // Appends the options in order and selects the first one equal to the stored value.
    void LoadOptionsToComboBox(const QStringList& options);
    // The selected option's own text; the stored value while nothing is selected.
    std::string GetValue() const override;
    QComboBox* ComboBox() const { return comboBox_; }

private:
    QComboBox* comboBox_;
    std::string value_;
};

// A date, time or date-and-time picker. A stored value the picker cannot read (empty
// included) is shown as it is and read back unchanged until the user changes the picker, so
// opening and saving a credential never invents a moment nobody entered.
class TDateTimeEntryView : public TFieldEntryView {
    Q_OBJECT
public:
    enum TKind { Date = 0, Time = 1, DateTime = 2 };

    TDateTimeEntryView(QWidget* owner, const std::string& value, int captionWidth, const QString& title,
                       std::string fieldName, const TEntryFrame& frame, TKind kind);
    // The picked value in the kind's format ("yyyy-MM-dd", "HH:mm:ss", "yyyy-MM-dd HH:mm:ss");
    // the stored text while the picker holds an unreadable or empty value untouched.
    std::string GetValue() const override;

    TKind Kind() const { return kind_; }
    TDateTimePicker* Picker() const { return picker_; }
    // The kind's display and value format.
    static QString Format(TKind kind);
    // The moment a stored text names for a kind, or an invalid one when it names none. A time
    // is read as "HH:mm:ss" and also in the forms that locale-dependent long time formats give.
    static QDateTime ReadValue(TKind kind, const QString& text);

private:
    TKind kind_;
    TDateTimePicker* picker_;
    std::string value_;
};
