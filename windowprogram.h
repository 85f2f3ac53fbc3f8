#ifndef WINDOWPROGRAM_H
#define WINDOWPROGRAM_H

#include "mainwindow.h"

#include <QApplication>

// The window program as main starts it: the process prepared as every
// program of Dorvale is (prepareProcess), then the application and its main
// window, shown; a folder among the arguments (dorvale FOLDER) is put in the
// path field. The window's tests and benchmark start through it too, so
// that they run with exactly the program's start-up.
class WindowProgram
{
public:
    WindowProgram(int& argc, char** argv);

    MainWindow& window() { return m_window; }

    // The folder to search that the arguments (the program's name first)
    // name: the first that is a folder; empty when none is.
    static QString folderToSearch(const QStringList& arguments);
    // The event loop, until the window is closed.
    int exec();

private:
    struct Prepared {
        Prepared();
    };
    // --in-state-folder (the menu entry's): the working directory, where the
    // log goes, becomes $XDG_STATE_HOME/dorvale (~/.local/state/dorvale),
    // made if missing; before the window, whose form opens the log.
    struct StartFolder {
        StartFolder();
    };

    Prepared m_prepared;
    QApplication m_application;
    StartFolder m_startFolder;
    MainWindow m_window;
};

#endif
