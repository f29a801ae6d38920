#include "app/Application.h"

#include "app/MainForm.h"
#include "app/MessageBox.h"
#include "base/Errors.h"
#include "views/Image.h"
#include "views/UserAction.h"

#include <QCommandLineParser>
#include <QMetaObject>
#include <QStackedWidget>

#include <cstdio>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowMessageBox(activeWindow(), QString::fromUtf8(error.what()), QMessageBox::Critical);
    }
    return false;
}

TStartOptions ParseStartOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption folder("app-folder", "The program folder.", "DIR");
    const QCommandLineOption page("page", "Lay the login panel aside and show page N.", "N");
    const QCommandLineOption reportShown("report-shown", "Print \"shown\" after the first paint.");
    const QCommandLineOption quitWhenShown("quit-when-shown", "Quit after the first paint.");
    parser.addOptions({folder, page, reportShown, quitWhenShown});
    if (!parser.parse(arguments))
        throw Exception(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw Exception("Unexpected argument: " + parser.positionalArguments().first().toStdString());

    TStartOptions options;
    options.ApplicationFolder = parser.value(folder).toStdString();
    if (parser.isSet(page)) {
        bool ok = false;
        options.Page = parser.value(page).toInt(&ok);
        if (!ok || options.Page < 0 || options.Page > 3)
            throw Exception("The page must be 0, 1, 2 or 3.");
    }
    options.ReportShown = parser.isSet(reportShown);
    options.QuitWhenShown = parser.isSet(quitWhenShown);
    return options;
}

std::unique_ptr<TMainForm> CreateMainForm(const TStartOptions& options) {
    try {
        return std::make_unique<TMainForm>(options.ApplicationFolder);
    } catch (const std::exception& error) {
        ShowMessageBox(nullptr, QString::fromUtf8(error.what()), QMessageBox::Critical);
    }
    return nullptr;
}

namespace {

// Watches a widget for its first paint; what follows runs once that paint is complete.
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QWidget* watched, const TStartOptions& options)
        : QObject(watched), report_(options.ReportShown), quit_(options.QuitWhenShown) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                qApp,
                [report = report_, quit = quit_] {
                    if (report) {
                        std::fputs("shown\n", stdout);
                        std::fflush(stdout);
                    }
                    if (quit)
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool report_;
    bool quit_;
};

} // namespace

int RunApplication(int argc, char** argv) {
    TApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarine"));
    SetUserActionErrorHandler([](const std::exception& error) {
        ShowMessageBox(QApplication::activeWindow(), QString::fromUtf8(error.what()), QMessageBox::Critical);
    });

    TStartOptions options;
    try {
        options = ParseStartOptions(QApplication::arguments());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessarine: %s\n", error.what());
        return 2;
    }

    std::unique_ptr<TMainForm> form = CreateMainForm(options);
    if (!form)
        return 1;

    QWidget* firstScreen = form->LoginPanel;
    if (options.Page >= 0) {
        // Laid aside as the slide after a login leaves it: above the window, out of sight.
        form->LoginPanel->move(0, -form->LoginPanel->height());
        form->VaultTabBarButtonClick(form->TabBarButtons[options.Page]);
        firstScreen = form->MainPageControl->currentWidget();
    }
    if (options.ReportShown || options.QuitWhenShown)
        std::make_unique<FirstPaintProbe>(firstScreen, options).release(); // owned by the widget

    form->show();
    return application.exec();
}
