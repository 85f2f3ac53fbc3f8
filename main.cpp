#include "mainwindow.h"
#include "engine/filename.h"
#include "engine/localtimezone.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    filename::useForLocalEncoding();
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    return application.exec();
}
