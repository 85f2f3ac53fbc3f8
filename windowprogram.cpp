#include "windowprogram.h"

#include "engine/prepareprocess.h"

WindowProgram::Prepared::Prepared()
{
    prepareProcess();
}

WindowProgram::WindowProgram(int& argc, char** argv)
    : m_application(argc, argv)
{
    m_window.show();
}

int WindowProgram::exec()
{
    return m_application.exec();
}
