// One instance per user: messages between processes, a dead holder's lock,
// simultaneous starts, hostile clients and a holder that never answers.
#include "app/single_instance/single_instance.h"

#include "tests/connectlib/support/log_lines.h"
#include "tests/connectlib/support/process_events.h"
#include "tests/support/child_program.h"
#include "tests/support/tree_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using ConnectLib::Test::processUntil;
using zarvo::test::child_program;

// The environment a start may come with: its runtime folder (none, a
// private one or one open to others) and its temporary folder.
enum class Runtime { None, Private, Open };

// One start's surroundings. use() joins runtimeFolder and tmp to the test's root, and it sets
// runtimeFolder's permissions even when runtime is None, so both must name folders SetUp makes.
struct Environment {
    const char* name;
    Runtime runtime;
    const char* runtimeFolder; // below the test's root
    const char* tmp;           // below the test's root
};

// SetUp applies this one to every test. desktop and openRuntime share tmp1, terminal and
// otherSession share tmp2, and the runtime folders pair up the same way, so each pair in
// StartsFromTwoEnvironments differs in its runtime variable, its temporary folder or both.
const Environment desktop{"Desktop", Runtime::Private, "run1", "tmp1"};
// After su, over ssh, some autostart set-ups.
const Environment terminal{"TerminalWithoutRuntimeFolder", Runtime::None, "run1", "tmp2"};
const Environment otherSession{"OtherSession", Runtime::Private, "run2", "tmp2"};
// Only this environment opens its folder to others (read and enter, never write). Any later use()
// of run2 closes it again to the owner.
const Environment openRuntime{"RuntimeFolderOpenToOthers", Runtime::Open, "run2", "tmp1"};

// Every test gets a root of its own, short enough for a socket path, with
// the home folder, two runtime and two temporary folders in it, and a key
// of its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    // The variables are saved before anything changes them. The root sits directly under /tmp, not
    // under TMPDIR, so its length stays fixed and short enough for a socket path below the home
    // folder.
    void SetUp() override
    {
        // A default QByteArray is null, and TearDown reads null as "was unset", so an unset
        // variable is removed again rather than set to empty.
        for (const char* name : s_variables)
            m_previous.append(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        QByteArray pattern("/tmp/rsi-XXXXXX");
        // mkdtemp rewrites the six X's in pattern in place and returns null on failure. A fatal
        // failure here makes gtest skip the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = QString::fromLocal8Bit(pattern);
        for (const char* name : {"home", "run1", "run2", "tmp1", "tmp2"})
            ASSERT_TRUE(QDir(m_root).mkdir(QLatin1String(name)));
        // HOME is what instanceFolder() is built from, so each test's instance folder lands inside
        // its own root.
        qputenv("HOME", QFile::encodeName(m_root + QStringLiteral("/home")));
        use(desktop);
        // The static counter keeps keys apart between tests in one process, and the pid keeps them
        // apart between test processes run at once. For example, the third test in process 4242
        // gets "test-4242-3".
        static int counter = 0;
        m_key = QStringLiteral("test-%1-%2").arg(::getpid()).arg(++counter);
    }
    void TearDown() override
    {
        // s_variables and m_previous share their order, so index i restores the variable saved at
        // index i.
        for (int i = 0; i < m_previous.size(); ++i) {
            if (m_previous.at(i).isNull())
                qunsetenv(s_variables[i]);
            else
                qputenv(s_variables[i], m_previous.at(i));
        }
        // This also removes any lock and socket files the instances left below home.
        QDir(m_root).removeRecursively();
    }

    // The environment of the next instance made and of the helpers started
    // from now on.
    void use(const Environment& environment)
    {
        // Permissions are reset on every call: owner-only unless the environment is Open. A folder
        // opened by an earlier call does not stay open.
        const QString runtime = m_root + QLatin1Char('/') + environment.runtimeFolder;
        QFileDevice::Permissions mode =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        if (environment.runtime == Runtime::Open)
            mode |= QFileDevice::ReadOther | QFileDevice::ExeOther;
        // An ASSERT inside this void helper returns only from use(). The calling test keeps
        // running after a failure here.
        ASSERT_TRUE(QFile::setPermissions(runtime, mode));
        // Runtime::None removes XDG_RUNTIME_DIR entirely, the way a start after su or over ssh may
        // come without it.
        if (environment.runtime == Runtime::None)
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TMPDIR", QFile::encodeName(m_root + QLatin1Char('/') + environment.tmp));
    }

    // The expected location is built from the test's home alone. The instance is checked against
    // it whatever XDG_RUNTIME_DIR and TMPDIR say.
    QString instanceFolder() const
    {
        return m_root + QStringLiteral("/home/.local/state/ravosync/instance");
    }

    // The key goes first so the child uses the same key as the test. A child inherits the
    // environment as it is when started, so call use() before helper().
    std::unique_ptr<child_program> helper(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{m_key.toStdString()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return std::make_unique<child_program>(zarvo::test::tree_path(INSTANCE_HELPER), all);
    }

    // Only these three are saved and restored; any other variable a test changes stays changed.
    static constexpr const char* s_variables[] = {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
    QList<QByteArray> m_previous;
    QString m_root;
    QString m_key;
};

class InstanceFolder : public SingleInstanceTest,
                       public ::testing::WithParamInterface<Environment> {};

// The lock and the socket live below the home folder, in a folder closed to
// others, whatever runtime and temporary folders the start comes with.
TEST_P(InstanceFolder, IsBelowTheHomeFolderWhateverTheEnvironment)
{
    // A failed sendMessage means no other instance answered. The test then expects this instance
    // to be the one listening.
    use(GetParam());
    SingleInstance instance(nullptr, m_key);
    EXPECT_EQ(instance.folder(), instanceFolder());
    EXPECT_FALSE(instance.sendMessage(QStringLiteral("wakeup"), 1000));
    EXPECT_TRUE(instance.isListening());
    // Qt's 0x0077 covers every group and other permission bit, so zero means only the owner may
    // read, write or enter the folder.
    EXPECT_EQ(QFileInfo(instance.folder()).permissions() & 0x0077, 0);
    EXPECT_TRUE(QFileInfo::exists(instance.lockPath()));
    EXPECT_TRUE(QFileInfo::exists(instance.socketPath()));
}

INSTANTIATE_TEST_SUITE_P(Table, InstanceFolder,
                         ::testing::Values(desktop, terminal, otherSession, openRuntime),
                         [](const ::testing::TestParamInfo<Environment>& info) {
                             return std::string(info.param.name);
                         });

struct TwoStarts {
    Environment first;
    Environment second;
};

class StartsFromTwoEnvironments : public SingleInstanceTest,
                                  public ::testing::WithParamInterface<TwoStarts> {};

// A program started from the desktop and again from a terminal (without a
// runtime folder, after su, over ssh), from another session or with another
// temporary folder: one runs, and the second start is handed to it.
TEST_P(StartsFromTwoEnvironments, OneRunsAndTheSecondIsHandedToIt)
{
    // The test waits for "first" before switching environments, so the second helper cannot start
    // before the first holds the instance.
    use(GetParam().first);
    auto first = helper({"send", "wakeup", "5000"});
    ASSERT_EQ(first->read_line(), "first");
    // Switching here affects only helpers started later; the first child keeps the environment it
    // started with.
    use(GetParam().second);
    auto second = helper({"send", "wakeup", "5000"});
    EXPECT_EQ(second->read_line(), "delivered");
    EXPECT_EQ(second->wait_exit(), 0);
    EXPECT_EQ(first->read_line(), "message wakeup");
    // The test expects the first helper to exit with 0 once its input is closed.
    first->close_input();
    EXPECT_EQ(first->wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartsFromTwoEnvironments,
    ::testing::Values(TwoStarts{desktop, terminal}, TwoStarts{terminal, desktop},
                      TwoStarts{desktop, otherSession}, TwoStarts{openRuntime, desktop}),
    [](const ::testing::TestParamInfo<TwoStarts>& info) {
        // This yields names such as "Desktop_then_TerminalWithoutRuntimeFolder". Each Environment
        // name is one identifier, so the result is a valid gtest name.
        return std::string(info.param.first.name) + "_then_" + info.param.second.name;
    });

TEST_F(SingleInstanceTest, ASecondStartDeliversOneMessageOnTheUserInterfaceThread)
{
    SingleInstance first(nullptr, m_key);
    ASSERT_FALSE(first.sendMessage(QStringLiteral("wakeup"), 5000));
    QStringList received;
    QThread* thread = nullptr;
    // The handler records the thread that runs it, so the test can compare it with the test's own
    // thread.
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString& text) {
        received.append(text);
        thread = QThread::currentThread();
    });

    auto second = helper({"send", "wakeup", "5000"});
    ASSERT_TRUE(processUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(second->read_line(), "delivered");
    EXPECT_EQ(second->wait_exit(), 0);
    // The short wait lets any duplicate delivery arrive before the list is compared, so a doubled
    // message shows up as a second entry.
    ConnectLib::Test::processFor(50);
    EXPECT_EQ(received, QStringList{QStringLiteral("wakeup")});
    EXPECT_EQ(thread, QThread::currentThread());
}

TEST_F(SingleInstanceTest, ALockLeftByAKilledInstanceDoesNotBlockTheNextStart)
{
    // SIGKILL lets the helper run no cleanup. Its lock and socket files stay behind for the next
    // start to get past.
    auto killed = helper({"send", "wakeup", "5000"});
    ASSERT_EQ(killed->read_line(), "first");
    ::kill(killed->pid(), SIGKILL);
    // Waiting reaps the child, so its process is gone before the next instance tries the lock.
    killed->wait_exit();

    SingleInstance next(nullptr, m_key);
    EXPECT_FALSE(next.sendMessage(QStringLiteral("wakeup"), 5000));
    EXPECT_TRUE(next.isListening());

    // The next start reaches it.
    QStringList received;
    QObject::connect(&next, &SingleInstance::messageReceived,
                     [&](const QString& text) { received.append(text); });
    // This helper starts only after next is listening, so it checks that the recovered instance
    // serves later starts.
    auto later = helper({"send", "again", "5000"});
    ASSERT_TRUE(processUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(later->read_line(), "delivered");
    EXPECT_EQ(received, QStringList{QStringLiteral("again")});
}

TEST_F(SingleInstanceTest, SimultaneousStartsGiveOneFirstInstanceAndDeliverEveryMessage)
{
    constexpr int starts = 5;
    std::vector<std::unique_ptr<child_program>> helpers;
    for (int i = 0; i < starts; ++i)
        helpers.push_back(helper({"send", "start" + std::to_string(i), "5000"}));

    int firstIndex = -1;
    int delivered = 0;
    // Lines are read helper by helper, and read_line blocks on each in turn. Every helper but the
    // one saying "first" must say "delivered".
    for (int i = 0; i < starts; ++i) {
        const std::string line = helpers[i]->read_line();
        if (line == "first") {
            EXPECT_EQ(firstIndex, -1) << "two first instances";
            firstIndex = i;
        } else {
            EXPECT_EQ(line, "delivered");
            ++delivered;
        }
    }
    ASSERT_GE(firstIndex, 0);
    // Example: with starts = 5 and firstIndex = 2, delivered must be 4 and the expected messages
    // are start0, start1, start3 and start4.
    EXPECT_EQ(delivered, starts - 1);

    QStringList messages;
    // The first helper's later lines are the messages it received, in whatever order the starts
    // arrived. They are sorted before comparing; expected is built in ascending order already.
    for (int i = 0; i < starts - 1; ++i)
        messages.append(QString::fromStdString(helpers[firstIndex]->read_line()));
    messages.sort();
    QStringList expected;
    for (int i = 0; i < starts; ++i) {
        if (i != firstIndex)
            expected.append(QStringLiteral("message start%1").arg(i));
    }
    EXPECT_EQ(messages, expected);
    helpers[firstIndex]->close_input();
    EXPECT_EQ(helpers[firstIndex]->wait_exit(), 0);
}

// bytes is written raw to the instance's socket, length prefix included.
struct BadClient {
    const char* name;
    QByteArray bytes;
};

// gtest prints the name through this in failure messages instead of dumping the raw bytes.
void PrintTo(const BadClient& c, std::ostream* os)
{
    *os << c.name;
}

// Builds a four-byte big-endian length prefix: 10 becomes 00 00 00 0A.
QByteArray lengthOf(quint32 length)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(length, bytes.data());
    return bytes;
}

class HostileClient : public SingleInstanceTest, public ::testing::WithParamInterface<BadClient> {};

TEST_P(HostileClient, IsDroppedWhileTheEventLoopRuns)
{
    SingleInstance first(nullptr, m_key);
    ASSERT_FALSE(first.sendMessage(QStringLiteral("wakeup"), 5000));
    QSignalSpy messages(&first, &SingleInstance::messageReceived);
    // The timer ticks every 5 ms. Counting its ticks shows the event loop was not held up while
    // the instance dealt with the client.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    QLocalSocket client;
    client.connectToServer(first.socketPath());
    ASSERT_TRUE(processUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
    // In the "nothing" row no bytes are written, so the instance must drop a client that stays
    // silent on its own.
    client.write(GetParam().bytes);
    // Dropped, and the timer kept (or keeps) firing meanwhile.
    ASSERT_TRUE(processUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    // Ticks are counted from the timer's start, so this checks the loop kept running over the
    // whole exchange.
    EXPECT_TRUE(processUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(messages.count(), 0);
    // The instance must send nothing back to a client it drops.
    EXPECT_EQ(client.bytesAvailable(), 0);

    // The channel still serves the next start.
    auto next = helper({"send", "wakeup", "5000"});
    ASSERT_TRUE(processUntil([&] { return messages.count() == 1; }));
    EXPECT_EQ(next->read_line(), "delivered");
}

// The rows cover a length announcing 10 bytes with only 3 sent, a maximal length, 1025 bytes
// announced and sent, and a well-framed message whose four bytes are not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Clients, HostileClient,
    ::testing::Values(BadClient{"nothing", QByteArray()},
                      BadClient{"a stalled message", lengthOf(10) + "abc"},
                      BadClient{"an oversize length", lengthOf(0xffffffffu)},
                      BadClient{"just over the limit", lengthOf(1025) + QByteArray(1025, 'a')},
                      BadClient{"invalid UTF-8", lengthOf(4) + "\xff\xfe\xfd\xfc"}),
    [](const ::testing::TestParamInfo<BadClient>& info) {
        // Every character outside A-Z, a-z and 0-9 is stripped to make the gtest name, so "a
        // stalled message" becomes "astalledmessage".
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
        return name.toStdString();
    });

// A home folder too long for a socket path below it: the log says why the
// instance takes no messages.
TEST_F(SingleInstanceTest, ASocketPathTooLongForTheSystemIsSaid)
{
    // Eighty extra characters in the home path push the socket path below it past the system's
    // limit, while the folders themselves can still be created.
    const QString home = m_root + QStringLiteral("/home/") + QString(80, QLatin1Char('h'));
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    // The log capture exists before the instance is made, so the instance's start-up lines are
    // caught.
    ConnectLib::Test::LogLines log;
    SingleInstance instance(nullptr, m_key);
    EXPECT_FALSE(instance.sendMessage(QStringLiteral("wakeup"), 1000));
    EXPECT_FALSE(instance.isListening());
    EXPECT_TRUE(
        log.contains(QStringLiteral("Single instance: cannot listen on ") + instance.socketPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("(longer than the 107 bytes a socket path may have)")));
}

TEST_F(SingleInstanceTest, ALiveHolderThatNeverAnswersLeavesTheNextStartRunningAlone)
{
    // In "hold" mode the helper takes the instance and reports "first". The test then expects it
    // never to answer a connecting start.
    auto holder = helper({"hold"});
    ASSERT_EQ(holder->read_line(), "first");

    ConnectLib::Test::LogLines log;
    SingleInstance next(nullptr, m_key);
    // With a 300 ms limit the next start gives up. It neither listens nor deletes the holder's
    // socket and lock, and the log names the limit.
    EXPECT_FALSE(next.sendMessage(QStringLiteral("wakeup"), 300));
    EXPECT_FALSE(next.isListening());
    EXPECT_TRUE(QFileInfo::exists(next.socketPath()));
    EXPECT_TRUE(QFileInfo::exists(next.lockPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("did not answer within 300 ms")));
    holder->close_input();
    EXPECT_EQ(holder->wait_exit(), 0);
}

} // namespace
