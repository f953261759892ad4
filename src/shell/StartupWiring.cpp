#include "shell/StartupWiring.h"

#include "app/AppState.h"
#include "base/WendleLog.h"
#include "shell/AppDelegate.h"

#include <QTimer>
#include <QWindow>

StartupWiring::StartupWiring(AppState& appState, AppDelegate& delegate, WiringServices services,
                             std::function<QMetaObject::Connection(std::function<void()>)> observeAppearance,
                             QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_delegate(delegate)
    , m_services(std::move(services))
    , m_observeAppearance(std::move(observeAppearance))
{
}

void StartupWiring::run()
{
    if (!m_appState)
        return;
    AppState& state = *m_appState;
    WendleLog::log(QStringLiteral("MainWindowView onAppear"));

    if (!m_hasInstalledServices) {
        m_hasInstalledServices = true;
        installServices(state);
    } else {
        // Never the temp sweep again: a sync run may be waiting to retry an
        // upload whose body it reopens by path.
        if (m_services.recoverInterruptedDriveSync)
            m_services.recoverInterruptedDriveSync();
    }
    if (m_services.checkMediaToolUpdate)
        QTimer::singleShot(0, this, m_services.checkMediaToolUpdate);
    if (m_services.downloadedModels) {
        const QStringList models = m_services.downloadedModels();
        state.setDownloadedModelIds(QSet<QString>(models.begin(), models.end()));
    }
    m_delegate.setActivationPolicy(AppDelegate::ActivationPolicy::regular);

    if (!m_delegate.hasAppearanceObservation() && m_observeAppearance) {
        QPointer<AppState> weakState(&state);
        m_delegate.setAppearanceObservation(m_observeAppearance([weakState] {
            QTimer::singleShot(0, weakState, [weakState] {
                if (weakState)
                    weakState->refreshAppIcon();
            });
        }));
    }
    state.refreshAppIcon();
    QTimer::singleShot(0, this, &StartupWiring::styleWindow);

    if (!m_hasSetUpModelLoading) {
        m_hasSetUpModelLoading = true;
        QTimer::singleShot(0, this, [this] { retryModelSetup(); });
    }
}

void StartupWiring::installServices(AppState& state)
{
    WendleLog::log(QStringLiteral("Installing the shared services"));
    if (!m_delegate.dictationController()) {
        WendleLog::log(QStringLiteral("Setting up DictationController"));
        if (m_services.giveUpdateDriverState)
            m_services.giveUpdateDriverState(&state);
        if (m_services.createDictationController)
            m_delegate.setDictationController(m_services.createDictationController(state));
    }
    // The state lives as long as the process, so the delegate is given it once.
    m_delegate.setAppState(&state);
    if (m_services.setUpFileTranscription)
        m_services.setUpFileTranscription(state);
    if (m_services.installMeetingPipeline)
        m_services.installMeetingPipeline(state);
    if (m_services.giveDriveSyncState)
        m_services.giveDriveSyncState(state);
    if (m_services.cleanupDriveSyncTempFiles)
        m_services.cleanupDriveSyncTempFiles();
    if (m_services.recoverInterruptedDriveSync)
        m_services.recoverInterruptedDriveSync();
    if (m_services.installMeetingDetection)
        m_services.installMeetingDetection(state);
    if (!m_hasSetUpFormatting) {
        m_hasSetUpFormatting = true;
        if (m_services.replaceFormattingService)
            m_services.replaceFormattingService(state);
    }
    // Read once, off this thread; the state then follows every key saved or
    // removed, so later showings read nothing from the keyring.
    if (m_services.refreshCloudProviderKeys)
        m_services.refreshCloudProviderKeys(state);
    // Speech defaults are applied once per launch; later changes reach the
    // speech controller through the settings that make them.
    if (m_services.hydrateTTSDefaults)
        QTimer::singleShot(0, this, m_services.hydrateTTSDefaults);
}

void StartupWiring::retryModelSetup()
{
    if (!m_hasSetUpModelLoading || !m_appState || !m_services.ensureModelReady)
        return;
    m_services.ensureModelReady(*m_appState);
}

void StartupWiring::styleWindow()
{
    // The window's own look (background, appearance) follows the palette the
    // views bind to; what is left here is handing the window to the delegate.
    if (QWindow* window = AppDelegate::mainWindow())
        m_delegate.observeWindowClose(window);
    emit windowStyled();
}
