#pragma once
// The open credential as a form: a vertically scrolling box with a background picture and, on
// top of it, a white content panel holding one entry view per schema field (a caption on the
// left, an editor on the right). The box only shows values; the window stores what
// CollectValues reads back when the user saves.

#include "model/ValueItem.h"

#include <QScrollArea>
#include <QString>

#include <memory>
#include <vector>

class TField;
class TFieldEntryView;
class TImage;
class QResizeEvent;

class TFieldsBoxView : public QScrollArea {
    Q_OBJECT
public:
    explicit TFieldsBoxView(QWidget* parent = nullptr);
    ~TFieldsBoxView() override;

    // Stores the path and shows the picture behind the content panel, filling the box. A missing
    // or unreadable file raises EFOpenError naming it.
    void SetBackgroundImage(const QString& fileName);
    const QString& BackgroundFile() const { return backgroundFile_; }

    // Replaces every entry view: one per field, in the given order, showing the value stored
    // under the field's name (exact, letter case counts; empty when there is none). The values
    // are read while building and not kept.
    void Reload(const std::vector<TField>& fields, const std::vector<TValueItem>& values);
    // A new list with one item per entry view, in field order: the field's name and what its
    // editor holds now. Fields without a stored value give an item all the same.
    std::vector<TValueItem> CollectValues() const;

    // The entry views of the last Reload, in field order; the box owns them.
    const std::vector<TFieldEntryView*>& EntryViews() const { return entryViews_; }
    // The white panel the entry views sit on, 20 pixels from the box's left and top edges.
    QWidget* ContentPanel() const { return contentPanel_; }
    TImage* BackgroundImage() const { return backgroundImage_; }
    // The width of the captions of the last Reload: the widest translated title.
    int CaptionWidth() const { return captionWidth_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceBackground();

    TImage* backgroundImage_;
    QWidget* content_;
    QWidget* contentPanel_;
    std::vector<TFieldEntryView*> entryViews_;
    // Destroyed before the box's own children, at the next Reload or with the box.
    std::vector<std::unique_ptr<TFieldEntryView>> ownedViews_;
    QString backgroundFile_;
    int captionWidth_ = 0;
};
