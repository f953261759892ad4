#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

class AppState;
class MainWindowPages;
class MainWindowSheets;

// Which page the main window shows. Any part of the app asks for a page by
// setting one of the central state's navigation flags; this selects the page
// and sets the flag back to false. While the first-run flow is shown no flag
// is acted on, and a flag already raised when the main layout appears stays
// raised.
class MainWindowNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(bool animateSelection READ animateSelection NOTIFY currentPageChanged)
    Q_PROPERTY(QStringList pages READ pages CONSTANT)
    Q_PROPERTY(QVariantList navigationRows READ navigationRows CONSTANT)
    Q_PROPERTY(QVariantList footerRows READ footerRows CONSTANT)
    Q_PROPERTY(bool showsMainLayout READ showsMainLayout NOTIFY showsMainLayoutChanged)
    Q_PROPERTY(QString dictationStatusText READ dictationStatusText NOTIFY dictationStatusChanged)
    Q_PROPERTY(QColor dictationStatusColor READ dictationStatusColor NOTIFY dictationStatusChanged)
    Q_PROPERTY(QString unsavedChangesText READ unsavedChangesText NOTIFY unsavedChangesChanged)
    Q_PROPERTY(QObject* views READ viewsObject CONSTANT)
    Q_PROPERTY(QObject* sheets READ sheetsObject CONSTANT)
public:
    enum class Row { navigation, footer, none };
    struct Page {
        QString id;
        QString title;
        QString icon;  // a name of the views' icon set
        Row row = Row::none;
        QString view;  // the QML file of the module that shows the page
    };

    explicit MainWindowNavigation(AppState& appState, QObject* parent = nullptr);
    ~MainWindowNavigation() override;

    // Every page the window hosts, in the order of the table.
    static const QList<Page>& pageTable();

    QString currentPage() const { return m_currentPage; }
    // Selects a page the way a sidebar row does (animated).
    void setCurrentPage(const QString& page);
    bool animateSelection() const { return m_animateSelection; }
    QStringList pages() const;
    QVariantList navigationRows() const { return rows(Row::navigation); }
    QVariantList footerRows() const { return rows(Row::footer); }
    bool showsMainLayout() const;

    // The page views' view models, and what outlives a page.
    MainWindowPages& views() const { return *m_views; }
    QObject* viewsObject() const;
    // What lies over the pages.
    MainWindowSheets& sheets() const { return *m_sheets; }
    QObject* sheetsObject() const;
    // Run each time the main layout is shown, from now on and at once when it
    // shows already: presents "What's New" for a version not seen yet.
    void setWhatsNewCheck(std::function<void()> check);

    QString dictationStatusText() const;
    QColor dictationStatusColor() const;
    // What could not be saved yet, and what the user can do; empty when all is saved.
    QString unsavedChangesText() const;

    // The label of a page in the sidebar.
    Q_INVOKABLE QString title(const QString& page) const;
    // The view's address in the QML module, for the page host's loader.
    Q_INVOKABLE QUrl viewUrl(const QString& page) const;
    // The first-run flow's placeholder: marks onboarding done and the running
    // version's release notes as seen, so a new installation shows none.
    Q_INVOKABLE void finishOnboarding();
    // Ctrl+K: asks for the command palette (never closes it).
    Q_INVOKABLE void openCommandPalette(const QString& source);

signals:
    void currentPageChanged();
    void showsMainLayoutChanged();
    void dictationStatusChanged();
    void unsavedChangesChanged();

private:
    void select(const QString& page, bool animated);
    void consumeFlags();
    void syncNotesFocus();
    QVariantList rows(Row row) const;

    QPointer<AppState> m_appState;
    QString m_currentPage = QStringLiteral("home");
    bool m_animateSelection = false;
    std::unique_ptr<MainWindowPages> m_views;
    std::unique_ptr<MainWindowSheets> m_sheets;
    std::function<void()> m_checkWhatsNew;
};
