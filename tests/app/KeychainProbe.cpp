// A second process for the Secret Service tests: reads, writes or deletes one
// provider key through the live store, the way a later launch of the app would.
//   wendle_keychain_probe load <provider>     prints the key, exit 0; exit 3 when absent
//   wendle_keychain_probe save <provider> <key>
//   wendle_keychain_probe delete <provider>
#include "app/ProviderCredentialStore.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const auto provider = CanonicalProviders::fromRawValue(args.at(2));
    if (!provider)
        return 2;
    UnifiedKeyStore& store = ProviderCredentialStore::backend();
    const QString& command = args.at(1);
    if (command == QLatin1String("load")) {
        const auto key = store.load(*provider);
        if (!key)
            return 3;
        QTextStream(stdout) << *key;
        return 0;
    }
    if (command == QLatin1String("save") && args.size() == 4)
        return store.save(args.at(3), *provider) ? 0 : 1;
    if (command == QLatin1String("delete"))
        return store.remove(*provider) ? 0 : 1;
    return 2;
}
