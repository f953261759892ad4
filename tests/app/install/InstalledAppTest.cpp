#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cmath>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The package the fixture test built from this build folder (see build-package).
const QString packageDir = QStringLiteral(WENDLE_PACKAGE_DIR);
// The .deb is what dpkg-deb, lintian and the dependency test inspect; root mirrors the installed
// layout, so the desktop entry, metainfo, icons and executable are read and started from there
// instead of from /usr.
const QString deb = packageDir + QStringLiteral("/wendle.deb");
const QString root = packageDir + QStringLiteral("/root");
const QString version = QStringLiteral(WENDLE_PROJECT_VERSION);
const QString desktopEntry = root + QStringLiteral("/usr/share/applications/" WENDLE_DESKTOP_ID);
const QString metainfo = root + QStringLiteral("/usr/share/metainfo/" WENDLE_APPSTREAM_ID ".metainfo.xml");
const QString iconTheme = root + QStringLiteral("/usr/share/icons/hicolor");
// Each size needs an NxN PNG folder in the theme; the contents test and the per-size dimension
// check both walk this list.
const QList<int> iconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// exitCode stays -1 for a timeout or a crash, which no normal exit on Linux (0 to 255) can
// produce.
struct Finished {
    int exitCode = -1;
    QString output;
};

// stdout and stderr are merged so failure messages show whatever the tool printed; a tool gets 120
// s before its result is replaced by -1 and a "did not finish" message.
Finished run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {-1, QStringLiteral("%1 did not finish").arg(program)};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// dpkg-deb -f prints the field's value; trimming drops the trailing newline so it compares equal
// to plain strings.
QString packageField(const QString& field)
{
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, field}).output.trimmed();
}

QString entryValue(const QString& key)
{
    // QSettings would split "a;b;" values into lists; the raw line is what a launcher reads.
    QFile file(desktopEntry);
    // A missing entry file and a missing key both give an empty string, which the callers' checks
    // then reject.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Matching "Key=" exactly skips localized keys: for "Name", a line "Name[de]=..." does not
        // match, only "Name=...".
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return {};
}

// Mean absolute difference per channel, 0 to 255, of two images of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    // Both images go to one format so the raw QRgb reads below compare like with like, whatever
    // format each was loaded in.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A size mismatch returns the largest possible difference, so any threshold the callers use
    // fails.
    if (x.size() != y.size())
        return 255;
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            total += std::abs(qRed(p[column]) - qRed(q[column])) + std::abs(qGreen(p[column]) - qGreen(q[column]))
                     + std::abs(qBlue(p[column]) - qBlue(q[column])) + std::abs(qAlpha(p[column]) - qAlpha(q[column]));
        }
    }
    // Divides by four channels per pixel: a 48x48 pair differing by 255 in one channel of every
    // pixel gives 255*2304/(4*2304) = 63.75.
    return total / (4.0 * x.width() * x.height());
}

// The package names of a relation field, alternatives included, without versions.
QSet<QString> relationPackages(const QString& field)
{
    // Splitting on commas and pipes treats alternatives as separate names; "libc6 (>= 2.34),
    // foo:any | bar" gives {"libc6", "foo", "bar"}: the first word drops the version and the part
    // before ':' drops the architecture qualifier.
    QSet<QString> names;
    for (const QString& relation : field.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts))
        names.insert(relation.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0));
    // A relation made only of spaces trims to an empty name, which is removed here.
    names.remove(QString());
    return names;
}

// The Debian package that installed `path` on this machine.
QString owningPackage(const QString& path)
{
    // dpkg -S exits non-zero when no package owns the path, giving an empty name that callers
    // assert against.
    const Finished search = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), path});
    if (search.exitCode != 0)
        return {};
    // Output looks like "libssl3:amd64: /usr/lib/..." or "a, b: /path"; the text before the first
    // ':' and then before the first ',' gives "libssl3" or "a", the first owner.
    return search.output.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(','), 0, 0).trimmed();
}

// Every QML module the views import, as dotted names ("QtQuick.Controls").
QStringList importedQmlModules()
{
    QStringList modules;
    // Only lines beginning with "import Qt..." or "import Qt5Compat..." count; the capture stops
    // at the space, so "import QtQuick.Controls 2.15" yields "QtQuick.Controls".
    const QRegularExpression import(QStringLiteral("^import\\s+((?:Qt|Qt5Compat)[A-Za-z0-9.]*)"),
                                    QRegularExpression::MultilineOption);
    QDirIterator files(QStringLiteral(WENDLE_SOURCE_DIR "/src"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // An unreadable QML file is skipped, not reported.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QRegularExpressionMatchIterator found = import.globalMatch(QString::fromUtf8(file.readAll()));
        while (found.hasNext()) {
            const QString module = found.next().captured(1);
            // Each module is kept once, in first-seen order.
            if (!modules.contains(module))
                modules << module;
        }
    }
    return modules;
}

TEST(InstalledPackage, IsVersionedByTheProjectAndDependsOnWhatTheAppLoads)
{
    // An ASSERT here stops this test; the later checks would all fail for the same reason
    // otherwise.
    ASSERT_TRUE(QFileInfo::exists(deb)) << "the package fixture did not run";
    EXPECT_EQ(packageField(QStringLiteral("Package")), "wendle");
    EXPECT_EQ(packageField(QStringLiteral("Version")), version);
    const QString depends = packageField(QStringLiteral("Depends"));
    const QSet<QString> required = relationPackages(depends);
    // Depends alone is what must be present; Recommends only widens the set checked for optional
    // helpers at the end.
    const QSet<QString> wanted = required + relationPackages(packageField(QStringLiteral("Recommends")));
    // From the executable's libraries (dpkg-shlibdeps) and from the runtime list.
    for (const char* package : {"libqt6core6", "libqt6quick6", "libavformat59", "libespeak-ng1", "libpulse0",
                                "qt6-qpa-plugins", "libqt6sql6-sqlite", "qml6-module-qtquick-controls",
                                "qml6-module-qtwebengine", "gstreamer1.0-plugins-good", "gstreamer1.0-libav",
                                "espeak-ng-data", "hunspell-en-us", "ffmpeg", "gnome-keyring"}) {
        // Each listed package must be a hard dependency; being in Recommends does not pass.
        EXPECT_TRUE(required.contains(QLatin1String(package))) << package << " missing from: " << depends.toStdString();
    }
    // A substring check, so any package name containing "xdotool" also fails.
    EXPECT_FALSE(depends.contains(QLatin1String("xdotool"))) << "only the tests drive the app with it";

    // What the app loads or starts at run time, which no linker sees, is
    // traced to the package that brings it on this machine.
    const QString qt = QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6");
    const QString gstreamer = QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0");
    // Each entry pairs a file loaded or run at run time with the reason printed when its package
    // is missing from Depends.
    const struct {
        QString path;
        const char* why;
    } loaded[] = {
        {qt + QStringLiteral("/plugins/platforms/libqxcb.so"), "the X11 platform"},
        {qt + QStringLiteral("/plugins/platforms/libqwayland-generic.so"), "the Wayland platform"},
        {qt + QStringLiteral("/plugins/wayland-shell-integration/libxdg-shell.so"), "Wayland windows"},
        {qt + QStringLiteral("/plugins/platformthemes/libqxdgdesktopportal.so"), "the desktop's file dialogs"},
        {qt + QStringLiteral("/plugins/tls/libqopensslbackend.so"), "HTTPS"},
        {QStringLiteral("/usr/lib/x86_64-linux-gnu/libssl.so.3"), "the TLS backend's OpenSSL, loaded at run time"},
        {QStringLiteral("/usr/share/ca-certificates/mozilla"), "checking HTTPS servers"},
        {qt + QStringLiteral("/plugins/sqldrivers/libqsqlite.so"), "the settings store"},
        {qt + QStringLiteral("/plugins/iconengines/libqsvgicon.so"), "SVG icons"},
        {qt + QStringLiteral("/plugins/imageformats/libqsvg.so"), "SVG pictures"},
        {qt + QStringLiteral("/plugins/multimedia/libgstreamermediaplugin.so"), "QMediaPlayer"},
        {gstreamer + QStringLiteral("/libgstplayback.so"), "playback of clips and voices"},
        {gstreamer + QStringLiteral("/libgstpulseaudio.so"), "playback to the sound server"},
        {gstreamer + QStringLiteral("/libgstisomp4.so"), "M4A clips"},
        {gstreamer + QStringLiteral("/libgstlibav.so"), "MP3 and AAC decoding"},
        {QStringLiteral("/usr/lib/x86_64-linux-gnu/espeak-ng-data/phontab"), "the system voice"},
        {QStringLiteral("/usr/share/hunspell/en_US.dic"), "the spelling pass"},
        {QStringLiteral("/usr/bin/ffmpeg"), "media links' post-processing"},
        {QStringLiteral("/usr/bin/unzip"), "unpacking the media-link helper"},
    };
    // Paths are fixed to the x86_64 multiarch layout, so this test only passes on such a machine
    // with these files installed.
    for (const auto& file : loaded) {
        const QString package = owningPackage(file.path);
        // ASSERT stops at the first file with no owner, since its package cannot be checked.
        ASSERT_FALSE(package.isEmpty()) << file.path.toStdString() << " is not installed here";
        EXPECT_TRUE(required.contains(package))
            << package.toStdString() << " (" << file.why << ") missing from: " << depends.toStdString();
    }
    // Every QML module a view imports, found where the QML engine looks for it.
    const QStringList modules = importedQmlModules();
    // Requiring a known module guards against the import scan silently finding nothing and the
    // loop below passing empty.
    ASSERT_TRUE(modules.contains(QStringLiteral("QtQuick.Controls"))) << modules.join(QLatin1Char(' ')).toStdString();
    for (const QString& module : modules) {
        // Dots become folders: "QtQuick.Controls" is looked up at qt/qml/QtQuick/Controls/qmldir.
        const QString qmldir = qt + QStringLiteral("/qml/") + QString(module).replace(QLatin1Char('.'), QLatin1Char('/'))
                               + QStringLiteral("/qmldir");
        const QString package = owningPackage(qmldir);
        ASSERT_FALSE(package.isEmpty()) << module.toStdString() << ": " << qmldir.toStdString() << " is not installed here";
        EXPECT_TRUE(required.contains(package))
            << package.toStdString() << " (QML " << module.toStdString() << ") missing from: " << depends.toStdString();
    }
    // Wanted, not required: the app runs without them with less to offer.
    for (const char* package : {"xdg-desktop-portal", "at-spi2-core", "xdg-utils"})
        EXPECT_TRUE(wanted.contains(QLatin1String(package))) << package;
}

// lintian finds no error; the copyright file is machine-readable, names the
// app's licence as the AppStream data does and the explorer script's licence;
// the changelog's latest entry is this version; wendle has a manual page.
TEST(InstalledPackage, PassesLintianWithCopyrightChangelogAndManualPage)
{
    // --tag-display-limit 0 makes lintian print every occurrence of a tag, so none is hidden from
    // the checks below.
    const Finished lint = run(QStringLiteral("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
    QStringList errors;
    for (const QString& line : lint.output.split(QLatin1Char('\n'))) {
        // Only "E: " lines count as errors; warnings pass unless they carry one of the tags
        // checked next.
        if (line.startsWith(QLatin1String("E: ")))
            errors << line;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    for (const char* tag : {"no-manual-page", "extended-description-line-too-long", "no-copyright-file",
                            "debian-changelog-file-missing", "copyright-", "changelog-"})
        EXPECT_FALSE(lint.output.contains(QLatin1String(tag))) << tag << " in:\n" << lint.output.toStdString();

    QFile copyright(root + QStringLiteral("/usr/share/doc/wendle/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QString copyrightText = QString::fromUtf8(copyright.readAll());
    EXPECT_TRUE(copyrightText.startsWith(
        QLatin1String("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")));
    // The licence of the app's own files, as the AppStream data names it.
    const QRegularExpression ownFiles(QStringLiteral("^Files: \\*\\n(?:.+\\n)*?License: (\\S+)"),
                                      QRegularExpression::MultilineOption);
    const QString licence = ownFiles.match(copyrightText).captured(1);
    QFile metainfoFile(metainfo);
    ASSERT_TRUE(metainfoFile.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&metainfoFile));
    const QString projectLicence =
        document.documentElement().firstChildElement(QStringLiteral("project_license")).text();
    EXPECT_FALSE(licence.isEmpty()) << copyrightText.toStdString();
    EXPECT_EQ(projectLicence.section(QLatin1Char('='), 0, 0), licence);
    EXPECT_TRUE(copyrightText.contains(QLatin1String("All rights reserved.")));
    // The $ with the multiline option requires the Scalar paragraph's License line to be exactly
    // "Expat".
    const QRegularExpression scalarFiles(QStringLiteral("^Files: usr/share/wendle/Scalar/\\*\\n(?:.+\\n)*?License: Expat$"),
                                         QRegularExpression::MultilineOption);
    EXPECT_TRUE(scalarFiles.match(copyrightText).hasMatch()) << copyrightText.toStdString();

    // The path is passed as $1 instead of being spliced into the command, so no quoting is needed;
    // the extra "sh" fills $0. dpkg-parsechangelog -l - reads stdin and -S Version prints the top
    // entry's version.
    const Finished changelog = run(QStringLiteral("sh"), {QStringLiteral("-c"),
        QStringLiteral("zcat \"$1\" | dpkg-parsechangelog -l - -S Version"), QStringLiteral("sh"),
        root + QStringLiteral("/usr/share/doc/wendle/changelog.gz")});
    EXPECT_EQ(changelog.exitCode, 0) << changelog.output.toStdString();
    EXPECT_EQ(changelog.output.trimmed(), version);

    // MANWIDTH fixes the layout width and col -b removes the overstrike bold and underline, so
    // option names appear as plain text.
    const Finished manual = run(QStringLiteral("sh"), {QStringLiteral("-c"),
        QStringLiteral("MANWIDTH=80 man -l \"$1\" | col -b"), QStringLiteral("sh"),
        root + QStringLiteral("/usr/share/man/man1/wendle.1.gz")});
    EXPECT_EQ(manual.exitCode, 0) << manual.output.toStdString();
    for (const char* option : {"--start-dictation", "--stop-dictation", "--toggle-dictation", "--version", "--help"})
        EXPECT_TRUE(manual.output.contains(QLatin1String(option))) << option << " in:\n" << manual.output.toStdString();
}

// `cmake --install` puts a stripped executable in place, as the package does.
TEST(InstalledPackage, CmakeInstallStripsTheExecutable)
{
    // Installing into a scratch prefix keeps the check off the system's own /usr.
    const QString prefix = wendle::test::scratchDir() + QStringLiteral("/prefix");
    const Finished install = run(QStringLiteral(WENDLE_CMAKE_COMMAND),
                                 {QStringLiteral("--install"), QStringLiteral(WENDLE_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    const QString installed = prefix + QStringLiteral("/bin/wendle");
    // -W stops readelf from truncating long section names.
    const Finished sections = run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), installed});
    ASSERT_EQ(sections.exitCode, 0) << sections.output.toStdString();
    EXPECT_FALSE(sections.output.contains(QLatin1String(".debug_"))) << "debug sections left in the installed wendle";
    EXPECT_FALSE(sections.output.contains(QLatin1String(".symtab"))) << "symbol table left in the installed wendle";
    // The build's own copy keeps its line tables for backtraces.
    EXPECT_LT(QFileInfo(installed).size(), QFileInfo(QStringLiteral(WENDLE_BUILD_DIR "/wendle")).size());
}

TEST(InstalledPackage, HoldsTheAppItsEntryItsDataAndEveryIconSize)
{
    // dpkg-deb -c lists entries in tar's long format; the last space-separated field is the path.
    const Finished listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    QStringList files;
    for (const QString& line : listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        files << line.section(QLatin1Char(' '), -1);
    QStringList expected{QStringLiteral("./usr/bin/wendle"),
                         QStringLiteral("./usr/share/applications/" WENDLE_DESKTOP_ID),
                         QStringLiteral("./usr/share/metainfo/" WENDLE_APPSTREAM_ID ".metainfo.xml"),
                         QStringLiteral("./usr/share/icons/hicolor/scalable/apps/wendle.svg")};
    for (int size : iconSizes)
        expected << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/wendle.png").arg(size);
    for (const QString& file : expected)
        EXPECT_TRUE(files.contains(file)) << file.toStdString() << " is not in the package";
    // The archive's "./" root entry is the only path allowed outside ./usr/.
    for (const QString& file : files)
        EXPECT_TRUE(file == QLatin1String("./") || file.startsWith(QLatin1String("./usr/")))
            << file.toStdString() << " lies outside /usr";

    // Each PNG is the size its folder says; the theme picks icons by folder.
    for (int size : iconSizes) {
        // A missing PNG loads as a null image, whose size fails the comparison just as a wrong
        // size does.
        const QImage icon(iconTheme + QStringLiteral("/%1x%1/apps/wendle.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/usr/bin/wendle")).isExecutable());
}

TEST(InstalledPackage, DesktopEntryIsValidAndNamesTheInstalledAppAndIcon)
{
    // Both the exit code and any "error:" line are checked.
    const Finished check = run(QStringLiteral("desktop-file-validate"), {desktopEntry});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_FALSE(check.output.contains(QLatin1String("error:"))) << check.output.toStdString();

    EXPECT_EQ(entryValue(QStringLiteral("Type")), "Application");
    EXPECT_EQ(entryValue(QStringLiteral("Name")), "Wendle");
    EXPECT_FALSE(entryValue(QStringLiteral("Comment")).isEmpty());
    // The raw line keeps the trailing semicolon, so the expected value includes it.
    EXPECT_EQ(entryValue(QStringLiteral("Categories")), "AudioVideo;Utility;");
    EXPECT_TRUE(entryValue(QStringLiteral("Keywords")).contains(QLatin1String("dictation;")));
    EXPECT_FALSE(entryValue(QStringLiteral("StartupWMClass")).isEmpty());
    // Exec starts the packaged executable through PATH.
    const QString program = entryValue(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/usr/bin/") + program).isExecutable()) << program.toStdString();
    // Icon is a theme name without extension, so the scalable SVG of that name must exist.
    const QString icon = entryValue(QStringLiteral("Icon"));
    EXPECT_TRUE(QFileInfo::exists(iconTheme + QStringLiteral("/scalable/apps/") + icon + QStringLiteral(".svg")))
        << icon.toStdString();
}

TEST(InstalledPackage, MetainfoIsValidAndCarriesThisRelease)
{
    // --no-net keeps validation offline, so URLs in the data are not fetched.
    const Finished check = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();

    QFile file(metainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    const QDomElement component = document.documentElement();
    EXPECT_EQ(component.attribute(QStringLiteral("type")), "desktop-application");
    EXPECT_EQ(component.firstChildElement(QStringLiteral("id")).text(), WENDLE_APPSTREAM_ID);
    EXPECT_EQ(component.firstChildElement(QStringLiteral("launchable")).text(), WENDLE_DESKTOP_ID);
    EXPECT_FALSE(component.firstChildElement(QStringLiteral("content_rating")).isNull());
    // Only the first <release> is read, so this version must be listed first.
    const QDomElement release =
        component.firstChildElement(QStringLiteral("releases")).firstChildElement(QStringLiteral("release"));
    EXPECT_EQ(release.attribute(QStringLiteral("version")), version);
}

TEST(InstalledPackage, ScalableIconIsTheSameDrawingAsThePngs)
{
    QSvgRenderer svg(iconTheme + QStringLiteral("/scalable/apps/wendle.svg"));
    ASSERT_TRUE(svg.isValid());
    // Checks a small and a large size; the SVG is rendered into a transparent canvas of each size
    // to match the PNGs' alpha.
    for (int size : {48, 256}) {
        QImage drawn(size, size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        svg.render(&painter);
        // Ending the painter before the comparison makes sure all drawing has reached the image.
        painter.end();
        const QImage png(iconTheme + QStringLiteral("/%1x%1/apps/wendle.png").arg(size));
        // Edges are smoothed a little differently; a lost gradient or shape differs by far more.
        EXPECT_LT(meanDifference(drawn, png), 3.0) << size;
    }
}

// The id of the window named `name` whose WM_CLASS and icon are read below.
class InstalledApp : public ::testing::Test {
protected:
    // An ASSERT in SetUp skips the test body; TearDown still runs, which is why it checks display.
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server";
        app.setProcessEnvironment(wendle::test::appEnvironment());
        app.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override
    {
        // terminate asks the app to quit; kill follows only if it has not exited within 10 s, so
        // no test leaves it running.
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
        if (display)
            XCloseDisplay(display);
    }

    // A failed XGetClassHint returns two empty strings; on success the Xlib-owned strings are
    // copied into QStrings before being freed.
    std::pair<QString, QString> wmClass(Window window) const
    {
        XClassHint hint{};
        if (!XGetClassHint(display, window, &hint))
            return {};
        std::pair<QString, QString> result{QString::fromLatin1(hint.res_name), QString::fromLatin1(hint.res_class)};
        XFree(hint.res_name);
        XFree(hint.res_class);
        return result;
    }

    // The largest picture in the window's _NET_WM_ICON.
    QImage windowIcon(Window window) const
    {
        // The 1L << 24 length is in 32-bit units, enough to fetch the whole property in one call.
        const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1L << 24, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) != Success || !data)
            return {};
        // Format 32 comes as longs, one value each.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        QImage best;
        // The property holds width, height and width*height pixels, repeated per size. With a
        // 16x16 then a 32x32 icon, count is 2+256+2+1024 = 1284, the second picture starting at
        // offset 260.
        for (unsigned long at = 0; at + 2 <= count;) {
            const int width = int(values[at]), height = int(values[at + 1]);
            at += 2;
            // A non-positive size or a picture running past the data ends the scan, keeping what
            // was found so far.
            if (width <= 0 || height <= 0 || at + std::size_t(width) * height > count)
                break;
            // The widest picture wins; a later one of equal width does not replace it.
            if (width > best.width()) {
                best = QImage(width, height, QImage::Format_ARGB32);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        best.setPixel(x, y, QRgb(values[at + std::size_t(y) * width + x] & 0xffffffffu));
            }
            at += std::size_t(width) * height;
        }
        // The property data was allocated by Xlib and must be freed with XFree after the pixels
        // are copied.
        XFree(data);
        return best;
    }

    // Opened in SetUp and closed in TearDown; the helpers above need it open.
    Display* display = nullptr;
    // Started by the test body; its merged output is printed when the window never appears.
    QProcess app;
};

TEST_F(InstalledApp, StartsFromTheStagingPrefixWithTheEntrysWindowClassIconAndVersion)
{
    app.start(root + QStringLiteral("/usr/bin/wendle"), {});
    ASSERT_TRUE(app.waitForStarted());
    QStringList shown;
    // A machine busy with many other apps starting may take most of a minute.
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        // The regex matches the title exactly, so a window titled "Wendle - x" does not count; the
        // first match is used.
        shown = wendle::test::visibleWindows(QStringLiteral("^Wendle$"));
        return !shown.isEmpty();
    }, std::chrono::seconds(90))) << app.readAll().toStdString();
    const Window window = shown.first().toULong();

    // Launchers match running windows to their entry by this class.
    EXPECT_EQ(wmClass(window).second, entryValue(QStringLiteral("StartupWMClass")));

    // The window shows the drawing the launcher shows.
    // The icon is drawn once the central state has its theme, just after the window shows.
    QImage icon;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        icon = windowIcon(window);
        return !icon.isNull();
    }, std::chrono::seconds(30)));
    // The installed PNG is picked by the largest icon's width; if the app offers a size with no
    // theme folder, the null image fails the assert.
    const QImage installed(iconTheme + QStringLiteral("/%1x%1/apps/wendle.png").arg(icon.width()));
    ASSERT_FALSE(installed.isNull()) << "no installed icon of " << icon.width() << " pixels";
    // A tighter bound than the SVG comparison, since both should be the same pixels.
    EXPECT_LT(meanDifference(icon, installed), 1.0);

    // The version the app reports is the package's: it records it at every launch.
    const QString store = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/Wendle/defaults.sqlite3");
    QString recorded;
    ASSERT_TRUE(wendle::test::waitUntil([&] {
        // A named connection is added and removed on each poll; the read-only option makes open
        // fail until the app has created the store and keeps the test from writing to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(store);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT value FROM defaults WHERE key = 'lastLaunchedAppVersion'")) && query.next())
                recorded = query.value(0).toString();
        }
        // The handle is released before removeDatabase, so no live copy of the connection remains
        // when it is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return !recorded.isEmpty();
    }, std::chrono::seconds(30)));
    // Compared with both the project version and the packaged field, so a mismatch between the
    // build and the package shows as one of two failures.
    EXPECT_EQ(recorded, version);
    EXPECT_EQ(recorded, packageField(QStringLiteral("Version")));
}

}  // namespace
