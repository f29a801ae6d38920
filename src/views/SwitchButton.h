#pragma once
// An on/off switch drawn with two pictures from the images folder: "switch_on.bmp" and
// "switch_off.bmp". A click flips it and tells its holder. A missing picture file leaves the
// picture shown before.

#include "views/Image.h"

#include <functional>

class TSwitchButton : public TImage {
    Q_OBJECT
public:
    explicit TSwitchButton(QWidget* parent = nullptr);

    void SetOn(bool value);
    bool IsOn() const { return on_; }

    // Run after a click has flipped the switch.
    std::function<void()> OnToggled;

private:
    bool on_ = true;
};
