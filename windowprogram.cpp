#include "windowprogram.h"

#include "docfinder.h"
#include "engine/prepareprocess.h"

#include <QDir>
#include <QFileInfo>

WindowProgram::Prepared::Prepared()
{
    prepareProcess();
}

WindowProgram::StartFolder::StartFolder()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("--in-state-folder")))
        return;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/dorvale");
    // When it cannot be made, the log's folder cannot either: the form says so.
    if (QDir().mkpath(folder))
        QDir::setCurrent(folder);
}

WindowProgram::WindowProgram(int& argc, char** argv)
    : m_application(argc, argv)
{
    const QString folder = folderToSearch(QCoreApplication::arguments());
    if (!folder.isEmpty())
        m_window.searchForm()->setDirectoryToSearch(folder);
    m_window.show();
}

QString WindowProgram::folderToSearch(const QStringList& arguments)
{
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(QLatin1Char('-')) && QFileInfo(argument).isDir())
            return argument;
    }
    return QString();
}

int WindowProgram::exec()
{
    return m_application.exec();
}
