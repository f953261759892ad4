// The application a dictation types into during the end-to-end tests: one
// window with a focused multi-line field on a known colour (a single-line one
// with the argument --single-line after the title). Each change of the field
// is printed as "text:" and the text in base64, each mouse press as "press:"
// and the Qt button number, one line each. Only the left button acts on the
// field, so other buttons open no menus.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextStream>

namespace {

QTextStream out(stdout);

class Field : public QPlainTextEdit {
protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        out << "press:" << int(event->button()) << Qt::endl;
        if (event->button() == Qt::LeftButton)
            QPlainTextEdit::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            QPlainTextEdit::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent*) override {}
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--single-line")) {
        QLineEdit line;
        line.setWindowTitle(QString::fromLocal8Bit(argv[1]));
        line.resize(500, 40);
        QObject::connect(&line, &QLineEdit::textChanged,
                         [](const QString& text) { out << "text:" << text.toUtf8().toBase64() << Qt::endl; });
        line.show();
        line.setFocus();
        out << "ready" << Qt::endl;
        return app.exec();
    }
    Field field;
    // A second target in the same test takes another title.
    field.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Dictation Target"));
    field.setStyleSheet(QStringLiteral("QPlainTextEdit { background: #3366cc; color: white; border: none; }"));
    field.resize(500, 300);
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&] {
        out << "text:" << field.toPlainText().toUtf8().toBase64() << Qt::endl;
    });
    field.show();
    field.setFocus();
    out << "ready" << Qt::endl;
    return app.exec();
}
