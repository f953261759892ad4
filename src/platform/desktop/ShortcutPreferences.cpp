/*
 * Reads the desktop's current keyboard-shortcut bindings from two places: GNOME's installed
 * GSettings schemas, which are looked up before any settings object is made, and KDE's
 * kglobalshortcutsrc, which is found under the user's config folders and handed as text to the
 * static parser kdeBindingIn. Each answer is optional: nullopt when the setting does not exist
 * here, and an empty list when it exists but holds no shortcut.
 */
#include "platform/desktop/ShortcutPreferences.h"

#include <QFile>
#include <QStandardPaths>

// GIO names a struct field "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

std::optional<QStringList> LiveShortcutPreferences::gnomeBinding(const QString& schemaId, const QString& key) const
{
    // g_settings_new() aborts the process on a schema that is not installed,
    // so the schema and its key are looked up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    // The TRUE also searches parent schema sources. Every path after a successful lookup reaches
    // the unref below, so the schema is released even when the key is missing or has another type.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.toUtf8().constData(), TRUE);
    if (!schema)
        return std::nullopt;
    const QByteArray keyName = key.toUtf8();
    std::optional<QStringList> result;
    if (g_settings_schema_has_key(schema, keyName.constData())) {
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, keyName.constData());
        // Only a string-array key is read. A key of any other type leaves result unset, so the
        // caller gets nullopt, the same as for an absent key.
        const bool isList = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_STRING_ARRAY);
        g_settings_schema_key_unref(schemaKey);
        if (isList) {
            GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
            gchar** values = g_settings_get_strv(settings, keyName.constData());
            QStringList list;
            for (gchar** value = values; value && *value; ++value)
                list << QString::fromUtf8(*value);
            g_strfreev(values);
            g_object_unref(settings);
            result = list;
        }
    }
    g_settings_schema_unref(schema);
    return result;
}

std::optional<QStringList> LiveShortcutPreferences::kdeBinding(const QString& component, const QString& action) const
{
    const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kglobalshortcutsrc"));
    QFile file(path);
    // An empty path (no file found) and a file that cannot be opened both count as no KDE setting
    // at all.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    return kdeBindingIn(QString::fromUtf8(file.readAll()), component, action);
}

std::optional<QStringList> LiveShortcutPreferences::kdeBindingIn(const QString& fileText, const QString& component,
                                                                 const QString& action)
{
    // [component]
    // action=active shortcuts,default shortcuts,description
    // Several shortcuts in a field are separated by tabs; "none" is none.
    QString group;
    // A header line sets the current group, and only lines under the requested component are
    // compared. The first line whose key equals the action decides the answer. For
    // "Walk=Alt+Tab\tMeta+Tab,Alt+Tab,Walk" the active field is "Alt+Tab\tMeta+Tab", which gives
    // {Alt+Tab, Meta+Tab}. An active field of "none" gives an empty list, not nullopt.
    for (const QString& rawLine : fileText.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        if (group != component)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != action)
            continue;
        const QString active = line.mid(equals + 1).section(QLatin1Char(','), 0, 0);
        QStringList shortcuts;
        for (const QString& shortcut : active.split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
            if (shortcut.trimmed() != QLatin1String("none"))
                shortcuts << shortcut.trimmed();
        }
        return shortcuts;
    }
    return std::nullopt;
}
