#pragma once
// A shown fields box on its own program folder, for the tests of the credential editor, and
// schema fields built in one line.

#include "model/Field.h"
#include "support/ProgramFolder.h"
#include "views/FieldsBoxView.h"

#include <QtTest>

#include <memory>
#include <string>

inline TField Field(const std::string& name, const std::string& type, const std::string& placeholder = {},
                    const std::string& title = "Title") {
    TField field;
    field.FieldName = name;
    field.Title = title;
    field.DataType = type;
    field.Placeholder = placeholder;
    return field;
}

class FieldsBoxFixture {
protected:
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<TFieldsBoxView> box_;

    // The window's size of the box.
    bool ShowBox() {
        folder_ = std::make_unique<ProgramFolder>();
        box_ = std::make_unique<TFieldsBoxView>();
        box_->resize(703, 650);
        box_->show();
        return QTest::qWaitForWindowExposed(box_.get());
    }
    void DropBox() {
        box_.reset();
        folder_.reset();
    }
    // The entry view of one field showing a stored value.
    template <typename View = TFieldEntryView> View* Show(const TField& field, const std::string& value) {
        box_->Reload({field}, {TValueItem(field.FieldName, value)});
        return dynamic_cast<View*>(box_->EntryViews().at(0));
    }
};
