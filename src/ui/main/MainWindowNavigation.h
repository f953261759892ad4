#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class AppState;

// Which page the main window shows. Any part of the app asks for a page by
// setting one of the central state's navigation flags; this selects the page
// and sets the flag back to false.
class MainWindowNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(QStringList pages READ pages CONSTANT)
public:
    explicit MainWindowNavigation(AppState& appState, QObject* parent = nullptr);

    QString currentPage() const { return m_currentPage; }
    void setCurrentPage(const QString& page);
    QStringList pages() const;

    // The label of a page in the sidebar.
    Q_INVOKABLE QString title(const QString& page) const;

signals:
    void currentPageChanged();

private:
    void consumeFlags();

    QPointer<AppState> m_appState;
    QString m_currentPage = QStringLiteral("home");
};
