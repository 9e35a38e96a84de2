#include "AlarmUnit.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace ui {

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ZARN - Будильник"));
    resize(249, 200);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, even while it is hidden in the tray.
    event->accept();
    QCoreApplication::quit();
}

} // namespace ui
