// What the MCP tools do with the user's folders and files, over HTTP.
#include "api/APILimits.h"
#include "api/MCPSpeechOutputs.h"
#include "base/Paths.h"

#include "ServedAPI.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Refusals of a write outside the allowed folders begin with this text; only the prefix is
// compared, because the rest names the folders.
const QString outside = QStringLiteral("Wendle writes audio only into the folders it allows");

// Permission and special bits of the file from stat; 0 when stat fails, which none of the expected
// modes equals.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Uses ServedAPITest's members: tool, listedFolders and the scripted speech, catalog and player.
class MCPFilesTest : public ServedAPITest {};

// However home is named in the list (trailing slash, a link, its parent, or root), writing into it
// stays refused.
TEST_F(MCPFilesTest, HomeStaysReadOnlyHoweverTheListNamesIt)
{
    const QString home = QDir::homePath();
    const QString link = QDir(wendle::test::scratchDir()).filePath("home-link");
    ASSERT_TRUE(QFile::link(home, link));
    const QString parent = QFileInfo(home).absolutePath();
    const struct {
        const char* name;
        QString listed;
    } spellings[] = {
        {"home with a trailing slash", home + "/"},
        {"a link to home", link},
        {"the folder holding home", parent},
        {"the root folder", "/"},
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.name);
        listedFolders = {s.listed};
        // Each spelling is tried twice: once writing into home itself, once writing through the
        // listed name, such as the link.
        for (const QString& target : {home + "/written.wav", QDir(s.listed).filePath("written.wav")}) {
            const auto [text, isError] = tool("speak", {{"text", "Hi"}, {"output", "file"}, {"path", target}});
            EXPECT_TRUE(isError) << target.toStdString();
            EXPECT_TRUE(text.startsWith(outside)) << text.toStdString();
        }
        // Neither attempt left a file behind.
        EXPECT_FALSE(QFileInfo::exists(home + "/written.wav"));
    }

    // The root folder and the system's own folders are not offered at all,
    // not even for reading.
    for (const QString& system : {QStringLiteral("/"), QStringLiteral("/etc"), QStringLiteral("/usr")}) {
        listedFolders = {system};
        // Listing /, /etc or /usr gives no read access, so /etc/hostname is refused.
        const auto [text, isError] = tool("transcribe", {{"path", "/etc/hostname"}});
        EXPECT_TRUE(isError) << system.toStdString();
        EXPECT_TRUE(text.startsWith("Wendle reads only files in the folders it allows")) << text.toStdString();
    }
    // The catalog never received a path, so nothing reached decoding.
    EXPECT_FALSE(catalog.lastPath.has_value()) << "a system file was read";

    // A folder inside home is where agents may save.
    const QString clips = QDir(home).filePath("Clips");
    ASSERT_TRUE(QDir().mkpath(clips));
    // Listing home with Clips inside it leaves home read-only while Clips takes the write.
    listedFolders = {home, clips};
    const auto [saved, savedError] = tool("speak", {{"text", "Hi"}, {"output", "file"}, {"path", clips + "/hi.wav"}});
    EXPECT_FALSE(savedError) << saved.toStdString();
    EXPECT_TRUE(QFileInfo(clips + "/hi.wav").isFile());
}

TEST_F(MCPFilesTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask)
{
    const QString clips = QDir::home().filePath("Clips");
    ASSERT_TRUE(QDir().mkpath(clips));
    listedFolders = {clips};
    // With umask 027 a new file gets 0666 & ~027 = 0640; the previous mask is restored after the
    // cases.
    const mode_t previous = ::umask(027);
    const struct {
        const char* name;
        // Mode for a file created before speaking; 0 means no file exists yet.
        mode_t existing;  // 0: no file there yet
        mode_t expected;
    } cases[] = {
        {"private", 0600, 0600},
        {"shared", 0664, 0664},
        {"fresh", 0, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = clips + "/" + c.name + ".wav";
        if (c.existing) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old audio");
            file.close();
            // The file is created, then given its mode, so the mode does not depend on the umask.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.existing), 0);
        }
        const auto [text, isError] = tool("speak", {{"text", "Hi"}, {"output", "file"}, {"path", path}});
        EXPECT_FALSE(isError) << text.toStdString();
        EXPECT_EQ(modeOf(path), c.expected);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The replaced file holds the new audio from the scripted speech, not the old bytes.
        EXPECT_EQ(written.readAll(), "AUDIO:wav:Hi");
    }
    ::umask(previous);
    // Hidden files count too, so a temporary file left beside the three outputs would make four.
    EXPECT_EQ(QDir(clips).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file was left";
}

TEST_F(MCPFilesTest, NamesUpToTheLongestTheFolderTakesAreWritten)
{
    const QString clips = QDir::home().filePath("Clips");
    ASSERT_TRUE(QDir().mkpath(clips));
    listedFolders = {clips};
    for (const int length : {233, 255}) {
        // The length includes the four characters of ".wav": 229 letters plus the extension make
        // 233.
        const QString name = QString(length - 4, u'n') + ".wav";
        const auto [text, isError] = tool("speak", {{"text", "Hi"}, {"output", "file"}, {"path", clips + "/" + name}});
        EXPECT_FALSE(isError) << length << ": " << text.toStdString();
        EXPECT_TRUE(QFileInfo(clips + "/" + name).isFile()) << length;
    }
    // Both names were written, and nothing else remains in the folder.
    EXPECT_EQ(QDir(clips).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(MCPFilesTest, SpeakingAloudHasTheSameTextLimitAsEveryOtherPath)
{
    listedFolders = {QDir::homePath()};
    const QString tooLong(APILimits::maxSpeechCharacters + 1, u'a');
    for (const char* output : {"play", "file", "both"}) {
        // One character over the limit is refused in every output mode, and the message gives the
        // limit as 4096.
        const auto [text, isError] = tool("speak", {{"text", tooLong}, {"output", output}});
        EXPECT_TRUE(isError) << output;
        EXPECT_EQ(text, "'text' is longer than the limit of 4096 characters.") << output;
    }
    // Nothing was played or synthesized for the refused texts.
    EXPECT_TRUE(player.plays.isEmpty());
    EXPECT_TRUE(speech.calls.isEmpty());

    // Characters, not UTF-16 units: 4,096 of them outside the basic plane are taken.
    const QString faces = QString::fromUtf8("\U0001F600").repeated(APILimits::maxSpeechCharacters);
    const auto [text, isError] = tool("speak", {{"text", faces}, {"output", "play"}});
    EXPECT_FALSE(isError) << text.toStdString();
    ASSERT_EQ(player.plays.size(), 1);
    EXPECT_EQ(player.plays.first().text, faces);
}

TEST_F(MCPFilesTest, UnnamedOutputsAreRemovedOnceTooOldOrTooMany)
{
    const QDir runtime(Paths::privateRuntimeDirectory());
    const QString stale = runtime.filePath("wendle-speech-stale.wav");
    {
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        ASSERT_TRUE(file.flush());
        // Ages the file by two hours so it counts as too old.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600), QFileDevice::FileModificationTime));
    }
    QStringList saved;
    // Three more unnamed outputs than are kept, so removal by number must happen too.
    for (int i = 0; i < MCPSpeechOutputs::keptFiles + 3; ++i) {
        const auto [text, isError] = tool("speak", {{"text", QString("clip %1").arg(i)}, {"output", "file"}});
        ASSERT_FALSE(isError) << text.toStdString();
        // The reply is "Saved audio to " followed by the path, so stripping the prefix leaves the
        // file's path.
        saved << text.mid(QStringLiteral("Saved audio to ").size());
    }
    EXPECT_FALSE(QFileInfo::exists(stale)) << "an output from two hours ago";
    const QStringList kept = runtime.entryList({"wendle-speech-*"}, QDir::Files);
    EXPECT_EQ(kept.size(), MCPSpeechOutputs::keptFiles) << kept.join(' ').toStdString();
    // The newest are the ones kept; the agent can read what it was just told of.
    for (const QString& recent : saved.mid(saved.size() - MCPSpeechOutputs::keptFiles))
        EXPECT_TRUE(QFileInfo::exists(recent)) << recent.toStdString();
}

}  // namespace
