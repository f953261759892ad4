#pragma once

#include "app/UserFacingError.h"
#include "tts/export/TTSExporter.h"
#include "tts/playback/TTSDefaults.h"
#include "tts/records/TTSAudioFormat.h"
#include "tts/records/TTSVoice.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class TTSVoicePickerViewModel;

// The Audio Studio page: the text, the chosen voice, speed and format (stored
// as the speech defaults), the cost estimate, the preview and the export.
class AudioStudioViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString characterCountText READ characterCountText NOTIFY changed)
    Q_PROPERTY(QString costEstimate READ costEstimate NOTIFY changed)
    Q_PROPERTY(QStringList speedChoices READ speedChoices CONSTANT)
    Q_PROPERTY(int speedIndex READ speedIndex WRITE chooseSpeedIndex NOTIFY changed)
    Q_PROPERTY(QStringList formatChoices READ formatChoices CONSTANT)
    Q_PROPERTY(int formatIndex READ formatIndex WRITE chooseFormatIndex NOTIFY changed)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY changed)
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY changed)
    Q_PROPERTY(bool needsCostConfirmation READ needsCostConfirmation NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    Q_PROPERTY(QString confirmationText READ confirmationText NOTIFY changed)
    Q_PROPERTY(QString proposedFileName READ proposedFileName NOTIFY changed)
    Q_PROPERTY(QUrl proposedFileUrl READ proposedFileUrl NOTIFY changed)
    Q_PROPERTY(QString formatNameFilter READ formatNameFilter NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QObject* voicePicker READ voicePicker CONSTANT)
public:
    AudioStudioViewModel(TTSSettingsTarget target, TTSVoicePickerViewModel* picker, QObject* parent = nullptr);
    ~AudioStudioViewModel() override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    QString characterCountText() const;
    QString costEstimate() const;
    QStringList speedChoices() const;
    int speedIndex() const;
    void chooseSpeedIndex(int index);
    QStringList formatChoices() const { return {QStringLiteral("MP3"), QStringLiteral("WAV"), QStringLiteral("M4A")}; }
    int formatIndex() const { return int(m_format); }
    void chooseFormatIndex(int index);
    bool canPreview() const { return !m_text.trimmed().isEmpty(); }
    bool canExport() const { return canPreview() && !isExporting(); }
    bool isExporting() const { return m_export && m_export->isRunning(); }
    bool needsCostConfirmation() const { return exportEstimate() > 1.0; }
    QString confirmationTitle() const;
    QString confirmationText() const;
    QString proposedFileName() const;
    // The proposed name in the output folder (Documents when that cannot be
    // written), and the save dialog's filter for the chosen format.
    QUrl proposedFileUrl() const;
    QString formatNameFilter() const;
    // Where exports are proposed: the app's output folder.
    void setOutputFolder(std::function<QString()> folder) { m_outputFolder = std::move(folder); }
    QString errorTitle() const { return m_error ? m_error->title : QString(); }
    QString errorMessage() const { return m_error ? m_error->message : QString(); }
    QObject* voicePicker() const;

    const TTSVoice& voice() const { return m_voice; }
    void setVoice(const TTSVoice& voice);
    double speed() const { return m_speed; }
    TTSAudioFormat format() const { return m_format; }

    // Reads speed, format and voice from the stored defaults.
    Q_INVOKABLE void syncFromDefaults();
    Q_INVOKABLE void preview();
    // Exports to the file the user chose in the save dialog.
    Q_INVOKABLE void exportTo(const QUrl& destination);
    // A file dropped on the editor: its text, unless it is over 1 MB.
    Q_INVOKABLE void dropFile(const QUrl& file);
    Q_INVOKABLE void dismissError();

    // Dollars per million characters; 0 for the system voice.
    static double pricePerMillion(TTSProviderID provider);

signals:
    void changed();
    void exportFinished(const QString& writtenPath);

private:
    double exportEstimate() const;
    void showError(const UserFacingError& error);

    TTSSettingsTarget m_target;
    std::function<QString()> m_outputFolder;
    TTSVoicePickerViewModel* m_picker;
    QString m_text;
    TTSVoice m_voice;
    // Counts the user's picks and the reads of the stored voice: an answer
    // about the stored voice applies only while nothing came after it.
    quint64 m_voiceGeneration = 0;
    double m_speed = 1.0;
    TTSAudioFormat m_format = TTSAudioFormat::mp3;
    std::optional<UserFacingError> m_error;
    std::unique_ptr<TTSExportJob> m_export;
    QDateTime m_exportStarted;
    QString m_exportText;
};
