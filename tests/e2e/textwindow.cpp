// Another program the user types into: a text box in a window titled TITLE at X,Y, WIDTH x HEIGHT.
// Being a Qt window it stamps each key press as the user's latest action (_NET_WM_USER_TIME), as real
// editors do; window managers weigh that stamp against a request to activate another window.
#include <QApplication>
#include <QPlainTextEdit>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // An X11 window also beside a Wayland session, where Qt would pick Wayland: X tools find and drive it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc != 6)
        return 2;
    QPlainTextEdit box;
    box.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    box.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    box.show();
    return QApplication::exec();
}
