#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

class DefaultsStore;

// The API page's list of the folders the MCP tools may use: each with what
// it is (home, read-only; the output folder), add one the user picks,
// remove one. Every change is stored at once; the tools read the list at
// each call. Main thread.
class MCPFoldersModel : public QObject {
    Q_OBJECT
    // Each a map: "path", "note" (what the folder is, or empty).
    Q_PROPERTY(QVariantList folders READ folders NOTIFY foldersChanged)
    // Why the last folder offered was not added; empty after a success.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
public:
    explicit MCPFoldersModel(DefaultsStore& store, QObject* parent = nullptr);

    QStringList paths() const { return m_paths; }
    QVariantList folders() const;
    QString refusal() const { return m_refusal; }

    // A folder from the folder dialog (a file URL).
    Q_INVOKABLE void addFolder(const QUrl& folder);
    Q_INVOKABLE void removeFolder(const QString& path);

signals:
    void foldersChanged();
    void refusalChanged();

private:
    void store(QStringList paths);
    void setRefusal(const QString& refusal);

    DefaultsStore& m_store;
    QStringList m_paths;
    QString m_refusal;
};
