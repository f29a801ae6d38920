/*
 * Posts tasks to the Qt event loop as queued calls on the application object, and drops them when
 * no application exists.
 */
#include "app/EventLoopDispatcher.h"

#include "views/UserAction.h"

#include <QCoreApplication>
#include <QMetaObject>

void TEventLoopDispatcher::Post(std::function<void()> task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application, [task = std::move(task)] { RunUserAction(task); }, Qt::QueuedConnection);
}
