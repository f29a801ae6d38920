#include "views/FieldsBoxView.h"

#include "base/Localizer.h"
#include "base/StringProcessor.h"
#include "model/Field.h"
#include "views/FieldEntryView.h"
#include "views/Graphics.h"
#include "views/Image.h"
#include "views/PasswordEntryView.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <memory>

namespace {

constexpr int kMargin = 20;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::unique_ptr<TFieldEntryView> CreateEntryView(QWidget* panel, const TField& field, std::string value,
                                                 int captionWidth, const TEntryFrame& frame) {
    const QString title = Text(field.Title);
    const std::string& type = field.DataType;
    if (type == "url")
        return std::make_unique<TUrlTextFieldEntryView>(panel, value, captionWidth, title, field.FieldName,
                                                        frame);
    if (type == "password")
        return std::make_unique<TPasswordEntryView>(panel, value, captionWidth, title, field.FieldName,
                                                    frame);
    if (type == "memo")
        return std::make_unique<TTextViewEntryView>(panel, value, captionWidth, title, field.FieldName,
                                                    frame);
    if (type == "combobox") {
        QStringList options;
        for (const std::string& option : TStringProcessor::Split(field.Placeholder))
            options.append(Text(option));
        // An empty field shows, and saves, the first option.
        if (value.empty() && !options.isEmpty())
            value = options.first().toStdString();
        auto view =
            std::make_unique<TComboBoxEntryView>(panel, value, captionWidth, title, field.FieldName, frame);
        view->LoadOptionsToComboBox(options);
        return view;
    }
    if (type == "date")
        return std::make_unique<TDateTimeEntryView>(panel, value, captionWidth, title, field.FieldName, frame,
                                                    TDateTimeEntryView::Date);
    if (type == "time")
        return std::make_unique<TDateTimeEntryView>(panel, value, captionWidth, title, field.FieldName, frame,
                                                    TDateTimeEntryView::Time);
    if (type == "datetime")
        return std::make_unique<TDateTimeEntryView>(panel, value, captionWidth, title, field.FieldName, frame,
                                                    TDateTimeEntryView::DateTime);
    // "string" and every datatype the form does not know.
    return std::make_unique<TTextFieldEntryView>(panel, value, captionWidth, title, field.FieldName, frame);
}

} // namespace

TFieldsBoxView::TFieldsBoxView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // The picture stays in place behind the scrolled content, which is see-through around the
    // white panel.
    backgroundImage_ = CreateChild<TImage>(viewport());
    backgroundImage_->SetStretch(true);
    auto content = std::make_unique<QWidget>();
    content_ = content.get();
    contentPanel_ = CreateChild<QWidget>(content_);
    SetBackgroundColor(contentPanel_, Qt::white);
    contentPanel_->setGeometry(kMargin, kMargin, 0, 0);
    setWidget(content.release());
    // The scroll area makes its content opaque; ours lets the picture show around the panel.
    content_->setAutoFillBackground(false);
    backgroundImage_->lower();
    PlaceBackground();
}

TFieldsBoxView::~TFieldsBoxView() = default;

void TFieldsBoxView::SetBackgroundImage(const QString& fileName) {
    backgroundFile_ = fileName;
    backgroundImage_->LoadFromFile(fileName);
}

void TFieldsBoxView::Reload(const std::vector<TField>& fields, const std::vector<TValueItem>& values) {
    entryViews_.clear();
    ownedViews_.clear();

    // A box never shown yet (the first credential opened) still has the viewport of its creation:
    // lay it out to the box's present size before the entry views take their widths from it.
    setViewportMargins(viewportMargins());
    contentPanel_->setFixedSize(viewport()->width() - 2 * kMargin, 0);
    const int available = contentPanel_->width() - 2 * kMargin;

    // Captions show the stored titles, but the column is as wide as the widest translation.
    captionWidth_ = 0;
    for (const TField& field : fields)
        captionWidth_ = std::max(captionWidth_,
                                 TFieldEntryView::CaptionTextWidth(Text(TLocalizer::Localize(field.Title))));

    int top = kMargin;
    entryViews_.reserve(fields.size());
    for (const TField& field : fields) {
        const TValueItem* item = TValueItem::Find(field.FieldName, values);
        ownedViews_.push_back(CreateEntryView(contentPanel_, field, item ? item->Value : std::string(),
                                              captionWidth_, TEntryFrame{kMargin, top, available}));
        TFieldEntryView* view = ownedViews_.back().get();
        entryViews_.push_back(view);
        view->show();
        top += view->height();
    }

    contentPanel_->setFixedHeight(top + kMargin);
    content_->resize(viewport()->width(), contentPanel_->height() + 2 * kMargin);
    // The scroll bar may just have appeared and narrowed the client area. Qt shows it only on
    // its next pass through the event loop; laying the box out now gives the width at once.
    setViewportMargins(viewportMargins());
    contentPanel_->setFixedWidth(viewport()->width() - 2 * kMargin);
    content_->resize(viewport()->width(), content_->height());
}

std::vector<TValueItem> TFieldsBoxView::CollectValues() const {
    std::vector<TValueItem> items;
    items.reserve(entryViews_.size());
    for (const TFieldEntryView* view : entryViews_)
        items.emplace_back(view->FieldName(), view->GetValue());
    return items;
}

void TFieldsBoxView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    PlaceBackground();
}

void TFieldsBoxView::PlaceBackground() {
    backgroundImage_->setGeometry(0, 0, viewport()->width(), viewport()->height());
}
