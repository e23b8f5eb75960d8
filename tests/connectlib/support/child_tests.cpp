#include "tests/connectlib/support/child_tests.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <string>

namespace ConnectLib::Test {

namespace {

// An upper bound only: a child that hangs must not hold the suite.
constexpr int childLimitMs = 100000;

} // namespace

void expectChildTestsPass(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    const bool ended = child.waitForFinished(childLimitMs);
    if (!ended)
        child.kill();
    const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // Each test ran there, none skipped.
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

} // namespace ConnectLib::Test
