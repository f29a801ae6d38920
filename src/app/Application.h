#pragma once
// The program entry's parts: the application object with the top-level error handler, the
// command line and the creation of the main window.

#include <QApplication>
#include <QStringList>

#include <memory>
#include <string>

class TMainForm;

// The top-level error handler. User actions report their own errors where they start
// (RunUserAction); this catches what escapes any other handler that Qt calls: the action ends,
// a message box shows the error's text and the program keeps running.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

struct TStartOptions {
    // --app-folder DIR: the program folder; empty means the executable's folder.
    std::string ApplicationFolder;
    // --page N (for screenshots and development): lays the login panel aside and shows page N
    // (0 Vault, 1 Settings, 2 Dashboard, 3 About); -1 opens on the login panel.
    int Page = -1;
    // --report-shown: prints "shown" on standard output once the first screen has painted.
    bool ReportShown = false;
    // --quit-when-shown: ends the program right after that first paint (start-up timing).
    bool QuitWhenShown = false;
    // --sign-in EMAIL (for screenshots and development): signs in with the master password read
    // from the first line of standard input, as the login button would, before the page opens.
    std::string SignInEmail;
    // --share: opens the share popover on the About page.
    bool OpenShare = false;
    // --group NAME and --credential NAME (with --sign-in, for screenshots and development): the
    // Vault opens on that group's credentials, with that credential in the detail pane.
    std::string OpenGroup;
    std::string OpenCredential;
    // --help, --version: print and exit; no display is needed for either.
    bool Help = false;
    bool Version = false;
};

// What --help prints.
std::string StartHelpText();

// Why no window can be opened (no display named in the environment), or an empty text.
std::string DisplayProblem();

// Reads the options; a malformed command line raises an error naming the problem.
TStartOptions ParseStartOptions(const QStringList& arguments);

// The program's handlers for what escapes a user action or a finished request: the error is shown
// in a message box and the program goes on. Requests report to the Qt event loop.
void InstallTopLevelHandlers();

// Creates the main window. A failure shows a message box with the error's text and answers
// none; nothing of the window is left behind.
std::unique_ptr<TMainForm> CreateMainForm(const TStartOptions& options);

// The whole program: application object, title, main window, message loop. Answers the
// process's exit status (1 when the window could not be created, 2 for a bad command line).
int RunApplication(int argc, char** argv);
