/*
 * Turns the command line into start options, checks that a display can be reached, then builds the
 * Qt application and main window and runs the event loop. RunApplication fixes the order of these
 * steps. The help and version options are handled before any display is needed.
 * StartMessageHandler is in place only while the application object connects. The top-level
 * handlers are installed before the form is created, and sign-in and group opening happen before
 * the first page is chosen. A FirstPaintProbe prints or quits once that page has painted, and the
 * dispatcher is cleared only after the form is gone.
 */
#include "app/Application.h"

#include "app/EventLoopDispatcher.h"
#include "app/MainForm.h"
#include "app/MessageBox.h"
#include "base/Errors.h"
#include "model/ApplicationInfo.h"
#include "net/Dispatcher.h"
#include "views/Image.h"
#include "views/SettingPageTableView.h"
#include "views/UserAction.h"

#include <QCommandLineParser>
#include <QMetaObject>
#include <QStackedWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        // Any exception from a handler Qt calls stops here: the event counts as unhandled (false)
        // and the event loop keeps running.
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowMessageBox(activeWindow(), QString::fromUtf8(error.what()), QMessageBox::Critical);
    }
    return false;
}

// Checks run in order: parse errors, stray positional words, page range, then the chain credential
// needs group needs sign-in. "--group Mail" alone throws the sign-in error, while "--sign-in a@b
// --group Mail" passes and gets Page 0.
TStartOptions ParseStartOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption folder("app-folder", "The program folder.", "DIR");
    const QCommandLineOption page("page", "Lay the login panel aside and show page N.", "N");
    const QCommandLineOption reportShown("report-shown", "Print \"shown\" after the first paint.");
    const QCommandLineOption quitWhenShown("quit-when-shown", "Quit after the first paint.");
    const QCommandLineOption signIn("sign-in", "Sign in before the page opens.", "EMAIL");
    const QCommandLineOption share("share", "Open the share popover.");
    const QCommandLineOption group("group", "Open a group of the Vault.", "NAME");
    const QCommandLineOption credential("credential", "Open a credential of that group.", "NAME");
    const QCommandLineOption help({"h", "help"}, "Print the options.");
    const QCommandLineOption version({"v", "version"}, "Print the version.");
    parser.addOptions(
        {folder, page, reportShown, quitWhenShown, signIn, share, group, credential, help, version});
    if (!parser.parse(arguments))
        throw Exception(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw Exception("Unexpected argument: " + parser.positionalArguments().first().toStdString());

    TStartOptions options;
    options.ApplicationFolder = parser.value(folder).toStdString();
    if (parser.isSet(page)) {
        bool ok = false;
        options.Page = parser.value(page).toInt(&ok);
        // toInt leaves ok false for text such as "two"; "4" converts but fails the range, since
        // Page indexes the four tab buttons.
        if (!ok || options.Page < 0 || options.Page > 3)
            throw Exception("The page must be 0, 1, 2 or 3.");
    }
    options.ReportShown = parser.isSet(reportShown);
    options.QuitWhenShown = parser.isSet(quitWhenShown);
    options.SignInEmail = parser.value(signIn).toStdString();
    options.OpenShare = parser.isSet(share);
    options.OpenGroup = parser.value(group).toStdString();
    options.OpenCredential = parser.value(credential).toStdString();
    if (!options.OpenCredential.empty() && options.OpenGroup.empty())
        throw Exception("A credential is opened in a group: --credential needs --group.");
    if (!options.OpenGroup.empty() && options.SignInEmail.empty())
        throw Exception("A group is opened for a signed-in user: --group needs --sign-in.");
    // A group is opened on the Vault page, unless another page is asked for.
    if (!options.OpenGroup.empty() && !parser.isSet(page))
        options.Page = 0;
    options.Help = parser.isSet(help);
    options.Version = parser.isSet(version);
    return options;
}

std::string StartHelpText() {
    return "Usage: tessarine [options]\n"
           "A password manager for one user at a time, synchronised with an account server.\n"
           "\n"
           "Options:\n"
           "  --app-folder DIR    the program folder (default: the executable's folder)\n"
           "  --page N            lay the login panel aside and show page N\n"
           "                      (0 Vault, 1 Settings, 2 Dashboard, 3 About)\n"
           "  --sign-in EMAIL     sign in first; the master password is read from the\n"
           "                      first line of standard input\n"
           "  --share             open the share popover on the About page\n"
           "  --group NAME        open this group of the Vault (name or title); needs --sign-in\n"
           "  --credential NAME   open the group's credential of this name as well\n"
           "  --report-shown      print \"shown\" once the first screen has painted\n"
           "  --quit-when-shown   quit right after the first paint\n"
           "  -h, --help          print this text\n"
           "  -v, --version       print the version\n";
}

std::string DisplayProblem() {
    // A variable counts only when present and non-empty, so DISPLAY="" is treated as missing.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // A platform named explicitly (offscreen, a test's) is Qt's to judge.
    if (set("QT_QPA_PLATFORM"))
        return {};
    if (set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return {};
    return "no display is available: DISPLAY and WAYLAND_DISPLAY are not set "
           "(run it on a desktop, or set QT_QPA_PLATFORM=offscreen)";
}

void InstallTopLevelHandlers() {
    SetUserActionErrorHandler([](const std::exception& error) {
        ShowMessageBox(QApplication::activeWindow(), QString::fromUtf8(error.what()), QMessageBox::Critical);
    });
    // RunApplication clears this dispatcher again, but only after the form that uses it has been
    // destroyed.
    SetMainThreadDispatcher(std::make_shared<TEventLoopDispatcher>());
}

std::unique_ptr<TMainForm> CreateMainForm(const TStartOptions& options) {
    try {
        // No window exists yet, so the message box has no parent; the null result makes
        // RunApplication return 1.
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
    // Parented to the watched widget, which deletes the probe with itself; no other owner is
    // needed.
    FirstPaintProbe(QWidget* watched, const TStartOptions& options)
        : QObject(watched), report_(options.ReportShown), quit_(options.QuitWhenShown) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Removed at the first Paint so that later repaints neither print again nor quit.
            watched->removeEventFilter(this);
            // Queued rather than run now, so it runs after the current paint has been handled; the
            // flags are copied in so the lambda does not touch the probe.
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
        // False lets the paint reach the widget, so the screen is actually drawn.
        return false;
    }

private:
    bool report_;
    bool quit_;
};

} // namespace

namespace {

// The handler in place before StartMessageHandler: non-fatal messages go on to it, and it is
// restored once the application object exists.
QtMessageHandler previousMessageHandler = nullptr;

// While the application object connects to the display, Qt ends a failed connection with a fatal
// message and an abort; the program ends with a plain error and status 1 instead.
void StartMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        // Qt's own text suggests reinstalling, which would not help: name the display instead.
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "tessarine: cannot open the display%s%s (%s)\n", display ? " " : "",
                     display ? display : "", qPrintable(message.section('\n', 0, 0)));
        std::fflush(stderr);
        // _Exit ends the process at once, without destructors or atexit handlers, with status 1.
        std::_Exit(1);
    }
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

} // namespace

int RunApplication(int argc, char** argv) {
    QStringList arguments;
    // argv[0] is included on purpose: QCommandLineParser takes the first entry as the program
    // name, not as an option.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    TStartOptions options;
    try {
        options = ParseStartOptions(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessarine: %s\n", error.what());
        // Status 2 marks a bad command line, apart from the 1 used for display, window, sign-in or
        // group failures.
        return 2;
    }
    if (options.Help) {
        std::fputs(StartHelpText().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("Tessarine %s\n", TApplicationInfo().GetApplicationVersion().c_str());
        return 0;
    }
    // Checked before the application object is built, so a missing display gives a plain message
    // rather than Qt's fatal one.
    if (const std::string problem = DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "tessarine: %s\n", problem.c_str());
        return 1;
    }

    // The start handler covers only the constructor, which is where Qt connects to the display;
    // the old handler returns right after.
    previousMessageHandler = qInstallMessageHandler(StartMessageHandler);
    TApplication application(argc, argv);
    qInstallMessageHandler(previousMessageHandler);
    QApplication::setApplicationName(QStringLiteral("Tessarine"));
    InstallTopLevelHandlers();

    // A failure has already been shown in a message box, so only the status remains to give.
    std::unique_ptr<TMainForm> form = CreateMainForm(options);
    if (!form)
        return 1;

    if (!options.SignInEmail.empty()) {
        std::string password;
        // The master password is the first line of standard input; a failed sign-in ends with
        // status 1 before any window is shown.
        std::getline(std::cin, password);
        if (!form->SignInAtStart(options.SignInEmail, password)) {
            std::fprintf(stderr, "tessarine: could not sign in as %s\n", options.SignInEmail.c_str());
            return 1;
        }
    }

    if (!options.OpenGroup.empty()) {
        try {
            form->OpenAtStart(options.OpenGroup, options.OpenCredential);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tessarine: %s\n", error.what());
            return 1;
        }
    }

    // With Page left at -1 the login panel is the first screen, and the probe watches it.
    QWidget* firstScreen = form->LoginPanel;
    if (options.Page >= 0) {
        // Laid aside as the slide after a login leaves it: below the window, out of sight.
        form->HideLoginPanel(false);
        // ParseStartOptions keeps Page within 0 to 3, so this index stays inside TabBarButtons.
        form->VaultTabBarButtonClick(form->TabBarButtons[options.Page]);
        form->MainPageControlChange();
        // The page with the most kinds of rows: a number box and switches.
        if (options.Page == 1 && form->Session.SignedIn())
            form->SettingPageTableView->SelectRow(0, 2);
        if (options.Page == 3 && options.OpenShare)
            form->AboutShareButtonClick();
        // The probe must watch the page actually shown, not the panel that was moved aside.
        firstScreen = form->MainPageControl->currentWidget();
    }
    if (options.ReportShown || options.QuitWhenShown)
        std::make_unique<FirstPaintProbe>(firstScreen, options).release(); // owned by the widget

    form->show();
    const int status = application.exec();
    // The form is destroyed while the application object and the dispatcher still exist; the
    // dispatcher is cleared only afterwards.
    form.reset();
    SetMainThreadDispatcher(nullptr);
    return status;
}
