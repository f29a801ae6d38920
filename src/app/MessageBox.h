#pragma once
// Every message box of the program goes through here, so that a test can answer the box
// itself instead of a person.

#include <QMessageBox>
#include <QString>

#include <functional>

// What a box shows: its title, its text, its icon and the buttons offered.
struct TMessageBoxRequest {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
};

// A hook answers in place of the box: it returns the button "pressed".
using TMessageBoxHook = std::function<QMessageBox::StandardButton(const TMessageBoxRequest&)>;

// Installs a hook (an empty function removes it) and returns the one it replaces.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// Shows a modal box titled with the application's name, or asks the hook when one is set.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           QMessageBox::Icon icon = QMessageBox::Warning,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// The same with a title of its own.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text, const QString& title,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);
