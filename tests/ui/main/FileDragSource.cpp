// A file manager's part in the drop tests: one small window at the position
// given that starts dragging the files named on its command line when the
// left button goes down on it, as a file manager's icon would. Prints
// "ready" once shown and "dropped:" with the drag's outcome when it ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

QTextStream out(stdout);

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> files)
        : m_files(std::move(files))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;  // owned by the drag
        data->setUrls(m_files);
        QDrag drag(this);
        drag.setMimeData(data);
        const Qt::DropAction action = drag.exec(Qt::CopyAction);
        out << "dropped:" << int(action) << Qt::endl;
    }

private:
    QList<QUrl> m_files;
};

}  // namespace

// Arguments: x y file...
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4)
        return 2;
    QList<QUrl> files;
    for (qsizetype i = 3; i < arguments.size(); ++i)
        files << QUrl::fromLocalFile(arguments.at(i));
    Source source(files);
    source.setWindowTitle(QStringLiteral("Files"));
    source.setStyleSheet(QStringLiteral("background: #cc6633;"));
    source.setGeometry(arguments.at(1).toInt(), arguments.at(2).toInt(), 120, 80);
    source.show();
    QTimer::singleShot(0, [] { out << "ready" << Qt::endl; });
    return app.exec();
}
