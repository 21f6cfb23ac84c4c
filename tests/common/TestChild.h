#pragma once
// The path of corvane-test-child (tests/helper/TestChild.cpp), built beside the test
// programs.

#include <QCoreApplication>
#include <QString>

inline QString testChildProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-test-child");
}
