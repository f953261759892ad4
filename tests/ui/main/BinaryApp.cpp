#include "BinaryApp.h"

#include "support/TestSupport.h"

#include <algorithm>

BinaryApp::BinaryApp() : env(wendle::test::appEnvironment())
{
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

BinaryApp::~BinaryApp() { stop(); }

QString BinaryApp::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool BinaryApp::launch(const QString& readyRole, const QString& readyName, std::chrono::seconds limit)
{
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(WENDLE_BINARY, {});
    if (!app.waitForStarted())
        return false;
    return wendle::test::waitUntil([&] { return find(readyRole, readyName).has_value(); }, limit);
}

void BinaryApp::stop()
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    if (!app.waitForFinished(10000))
        app.kill();
    output();
}

QString BinaryApp::output()
{
    log += QString::fromUtf8(app.readAll());
    return log;
}

std::vector<AtspiTree::Node> BinaryApp::all(const QString& role, const QString& name, bool onScreen) const
{
    std::vector<AtspiTree::Node> found;
    for (const auto& node : tree.snapshot("Wendle"))
        if ((node.showing || !onScreen) && node.role == role && (name.isEmpty() || node.name == name))
            found.push_back(node);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.centre.y() < b.centre.y(); });
    return found;
}

std::optional<AtspiTree::Node> BinaryApp::find(const QString& role, const QString& name) const
{
    const auto found = all(role, name);
    return found.empty() ? std::nullopt : std::optional<AtspiTree::Node>(found.front());
}

QString BinaryApp::dump() const
{
    QStringList lines;
    for (const auto& node : tree.snapshot("Wendle"))
        lines << QStringLiteral("%1 [%2] (%3) visible=%4 showing=%5 checked=%6 focused=%7")
                     .arg(node.role, node.name, node.description)
                     .arg(node.visible)
                     .arg(node.showing)
                     .arg(node.checked)
                     .arg(node.focused);
    return lines.join('\n');
}

std::optional<AtspiTree::Node> BinaryApp::reveal(const QString& role, const QString& name) const
{
    for (int step = 0; step < 30; ++step) {
        if (all(role, name, false).empty())
            return std::nullopt;
        if (const auto node = find(role, name))
            return node;
        run("xdotool", {"mousemove", "640", "400", "click", "--repeat", "3", "5"});
    }
    return std::nullopt;
}

void BinaryApp::click(const AtspiTree::Node& node)
{
    run("xdotool", {"mousemove", QString::number(node.centre.x()), QString::number(node.centre.y()), "click", "1"});
}

bool BinaryApp::clickUntil(const QString& role, const QString& name, const std::function<bool()>& done) const
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto node = reveal(role, name);
        if (!node)
            return false;
        click(*node);
        if (wendle::test::waitUntil(done, std::chrono::seconds(3)))
            return true;
    }
    return false;
}
