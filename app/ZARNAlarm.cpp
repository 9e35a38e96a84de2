#include "Startup.h"
#include "TerminationSignal.h"
#include "platform/GuardedApplication.h"
#include "platform/QtMessages.h"
#include "platform/QtPlatform.h"
#include "platform/SingleInstance.h"
#include "ui/AlarmUnit.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Qt would abort with a page of advice where no display answers; one line says it.
    if (const QString problem = platform::chooseQtPlatform(); !problem.isEmpty()) {
        std::fprintf(stderr, "ZARNAlarm: cannot open the display: %s\n", problem.toLocal8Bit().constData());
        return 1;
    }

    // The marker comes first, before any window exists.
    const auto instance = platform::SingleInstance::acquire(QStringLiteral("ZARN.Alarm"));
    platform::quietRefusedRuntimeFolder();
    platform::quietAccessibilityBridge();

    // The program reads no command line: Qt sees the program's name only.
    int qtArgc = argc > 0 ? 1 : 0;
    platform::GuardedApplication application(qtArgc, argv);

    if (instance == platform::SingleInstance::Result::AlreadyRunning) {
        app::makeAlreadyRunningBox(QFileInfo(QApplication::applicationFilePath()).fileName())->exec();
        return 0;
    }

    QApplication::setApplicationName(QStringLiteral("ZARN.Alarm"));
    QApplication::setQuitOnLastWindowClosed(false); // the main window's close ends the program, nothing else
    // Matches the launcher entry, so a Wayland desktop finds the program's icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.ZarnAlarm"));
    app::quitOnTerminationSignal();

    ui::TForm1 form1;
    form1.show();
    platform::GuardedApplication::exec();
    return 0;
}
