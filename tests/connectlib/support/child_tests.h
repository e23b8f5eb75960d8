#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ConnectLib::Test {

// Runs program with arguments and environment as a child that runs tests
// of this program (its last argument a --gtest_filter), and fails the
// calling test unless the child ends with 0 having passed and skipped none.
void expectChildTestsPass(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment);

} // namespace ConnectLib::Test
