/*
 * Assembles the model manager's runtime parts and turns the app's defaults store into the
 * manager's settings access. The reader looks up each key's stored kind and returns it as a
 * QVariant. The writer keeps only map values and drops every other write.
 */
#include "models/LiveModelManager.h"

#include "app/DefaultsStore.h"
#include "models/LanguageSupport.h"
#include "models/LiveCloudTranscriber.h"
#include "models/LiveSpeechToolkit.h"
#include "models/LiveWhisperBackend.h"

ModelManagerDependencies liveModelManagerDependencies(SettingsAccess settings, AnalyticsCapture analytics)
{
    ModelManagerDependencies deps;
    deps.whisper = std::make_shared<LiveWhisperBackend>(LiveWhisperBackend::defaultSettings());
    deps.toolkit = std::make_shared<LiveSpeechToolkit>(LiveSpeechToolkit::defaultSettings());
    deps.cloud = std::make_shared<LiveCloudTranscriber>();
    deps.settings = std::move(settings);
    deps.analytics = std::move(analytics);
    deps.recogniserCode = LanguageSupport::recogniserCode;
    return deps;
}

SettingsAccess defaultsStoreAccess(DefaultsStore& store)
{
    // The QPointer goes null if the store is destroyed, so the closures then read empty values and
    // ignore writes instead of touching a dead object.
    QPointer<DefaultsStore> target(&store);
    return SettingsAccess{
        [target](const QString& key) -> QVariant {
            // A key with no recorded kind reads as an empty QVariant, the same as a missing store.
            if (!target || !target->kind(key))
                return {};
            switch (*target->kind(key)) {
            case DefaultsStore::Kind::Dictionary:
                // Each optional getter falls back to an empty value of its own type, so a known
                // key always yields a QVariant of that type.
                return target->dictionary(key).value_or(QVariantMap());
            case DefaultsStore::Kind::Array:
                return target->array(key).value_or(QVariantList());
            case DefaultsStore::Kind::String:
                return target->string(key).value_or(QString());
            case DefaultsStore::Kind::Data:
                return target->data(key).value_or(QByteArray());
            case DefaultsStore::Kind::Boolean:
                return target->boolReading(key);
            case DefaultsStore::Kind::Integer:
            case DefaultsStore::Kind::Double:
                // Integers and doubles both come back through number(), so an integer key reads as
                // a double and reads as 0.0 when no value is found.
                return target->number(key).value_or(0.0);
            }
            return {};
        },
        [target](const QString& key, const QVariant& value) {
            // Only QVariantMap values are stored, as dictionaries; a write of any other type is
            // silently dropped.
            if (target && value.typeId() == QMetaType::QVariantMap)
                target->setDictionary(key, value.toMap());
        },
    };
}
