// How a tool's launch ends: a tool that starts runs to its end with its
// output; one that cannot start (missing, not executable) says so with the
// system's reason and no output.

#include "support/Await.h"
#include "transcribe/ToolProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(ToolProcessLaunch, AToolThatStartsRunsAndOneThatCannotIsReportedAsSuch)
{
    const QString missing = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("no-such-tool"));
    const QString notExecutable = QDir(wendle::test::scratchDir()).filePath(QStringLiteral("plain-file"));
    {
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho never\n");
    }
    const struct {
        QString program;
        QStringList arguments;
        ToolProcess::Outcome::End end;
        QByteArray output;
    } cases[] = {
        {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo started")}, ToolProcess::Outcome::End::exited,
         "started\n"},
        {missing, {}, ToolProcess::Outcome::End::failedToStart, {}},
        {notExecutable, {}, ToolProcess::Outcome::End::failedToStart, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const auto outcome = wendle::test::runToEnd(ToolProcess::run(c.program, c.arguments, {}, nullptr));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->end, c.end) << outcome.value->startError.toStdString();
        EXPECT_EQ(outcome.value->standardOutput, c.output);
        EXPECT_EQ(outcome.value->startError.isEmpty(), c.end != ToolProcess::Outcome::End::failedToStart);
    }
}

}  // namespace
