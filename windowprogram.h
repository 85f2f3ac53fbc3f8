#ifndef WINDOWPROGRAM_H
#define WINDOWPROGRAM_H

#include "mainwindow.h"

#include <QApplication>

// The window program as main starts it: the process prepared as every
// program of Dorvale is (prepareProcess), then the application and its main
// window, shown. The window's tests and benchmark start through it too, so
// that they run with exactly the program's start-up.
class WindowProgram
{
public:
    WindowProgram(int& argc, char** argv);

    MainWindow& window() { return m_window; }
    // The event loop, until the window is closed.
    int exec();

private:
    struct Prepared {
        Prepared();
    };

    Prepared m_prepared;
    QApplication m_application;
    MainWindow m_window;
};

#endif
