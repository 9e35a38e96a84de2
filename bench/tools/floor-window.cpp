// The floor for start-up and memory: a bare Qt Widgets window the size of ZARN's main window and nothing
// else, so that the benchmark can tell what the program itself adds to what Qt costs anyway.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(249, 200);
    window.show();
    return QApplication::exec();
}
