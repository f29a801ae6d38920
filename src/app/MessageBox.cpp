/*
 * Every message box goes through one hook that can answer in place of the modal dialog. The hook
 * is a function-local static created on first use. SetMessageBoxHook swaps it and returns the old
 * one so a caller can restore it. Both overloads build one request, the short one titled with the
 * application's name.
 */
#include "app/MessageBox.h"

#include <QCoreApplication>

namespace {

TMessageBoxHook& Hook() {
    static TMessageBoxHook hook;
    return hook;
}

} // namespace

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
    TMessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) {
    return ShowMessageBox(parent, text, QCoreApplication::applicationName(), icon, buttons);
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text, const QString& title,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
    const TMessageBoxRequest request{title, text, icon, buttons};
    // A set hook fully replaces the dialog, and its answer is returned as given.
    if (Hook())
        return Hook()(request);
    QMessageBox box(request.Icon, request.Title, request.Text, request.Buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
