/*
 * Builds the switch as a clickable picture: a click flips the state through SetOn, then calls
 * OnToggled if one is set.
 */
#include "views/SwitchButton.h"

#include "session/ApplicationContext.h"

#include <QString>

#include <filesystem>

TSwitchButton::TSwitchButton(QWidget* parent) : TImage(parent) {
    resize(96, 29);
    OnClick = [this](TImage*) {
        SetOn(!IsOn());
        if (OnToggled)
            OnToggled();
    };
    SetOn(true);
}

void TSwitchButton::SetOn(bool value) {
    // Stored before the file check, so IsOn follows the call even when the picture is missing.
    on_ = value;
    const std::string file = Context().ImagesFolder + (value ? "switch_on.bmp" : "switch_off.bmp");
    if (std::filesystem::is_regular_file(file))
        LoadFromFile(QString::fromStdString(file));
}
