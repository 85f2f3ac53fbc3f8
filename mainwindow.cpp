/*
 * Builds the maximised main window around the search form, and destroys that form when the window
 * closes.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "docfinder.h"

#include <QCloseEvent>
#include <QIcon>

static void initialiseResources()
{
    Q_INIT_RESOURCE(dorvale);
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    initialiseResources();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/dorvale.png")));

    docFinder = new DocFinder(this);
    setCentralWidget(docFinder);
    // Taken before maximising, so the form's designed size becomes the minimum.
    setMinimumSize(width(), height());
    showMaximized();
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The form's teardown ends a running search before the window goes.
    if (docFinder) {
        delete docFinder;
        // Cleared so that a second close does not delete it again.
        docFinder = nullptr;
    }
    event->accept();
}
