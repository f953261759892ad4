// The application a dictation types into during the end-to-end tests: one
// window with a focused multi-line field. Each change of the field is printed
// as "text:" and the text in base64, one line each.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QPlainTextEdit field;
    field.setWindowTitle(QStringLiteral("Dictation Target"));
    field.resize(500, 300);
    QTextStream out(stdout);
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&] {
        out << "text:" << field.toPlainText().toUtf8().toBase64() << Qt::endl;
    });
    field.show();
    field.setFocus();
    out << "ready" << Qt::endl;
    return app.exec();
}
