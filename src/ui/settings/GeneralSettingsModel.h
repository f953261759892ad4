#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

class AppState;

// The GENERAL card of the Speech tab: dictation mode, dictation language,
// grammar correction and the normalisation of spoken forms, all AppState
// settings. The language picker marks the languages no usable model can
// transcribe; picking one asks for its download sheet instead of switching.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList dictationModes READ dictationModes CONSTANT)
    Q_PROPERTY(QString dictationMode READ dictationMode WRITE setDictationMode NOTIFY dictationModeChanged)
    Q_PROPERTY(QVariantList languages READ languages NOTIFY languagesChanged)
    Q_PROPERTY(QString pickerSelection READ pickerSelection NOTIFY pickerSelectionChanged)
    Q_PROPERTY(QString usingModelCaption READ usingModelCaption NOTIFY languagesChanged)
    Q_PROPERTY(QString downloadSheetLanguage READ downloadSheetLanguage NOTIFY downloadSheetLanguageChanged)
    Q_PROPERTY(bool grammarCorrection READ grammarCorrection WRITE setGrammarCorrection NOTIFY grammarChanged)
    Q_PROPERTY(bool textNormalization READ textNormalization WRITE setTextNormalization NOTIFY normalizationChanged)
    Q_PROPERTY(bool showsGrammarHint READ showsGrammarHint NOTIFY grammarChanged)

public:
    explicit GeneralSettingsModel(AppState& state, QObject* parent = nullptr);

    static QVariantList dictationModes();
    QString dictationMode() const;
    void setDictationMode(const QString& raw);

    // Every catalogue language: code, "Name — Native name", needsDownload.
    QVariantList languages() const;
    QString pickerSelection() const { return m_pickerSelection; }
    // "Using <model>" for the loaded model; empty while none is loaded.
    QString usingModelCaption() const;
    // The language whose download sheet is asked for; empty while none.
    QString downloadSheetLanguage() const { return m_downloadSheetLanguage; }

    bool grammarCorrection() const;
    void setGrammarCorrection(bool on);
    bool textNormalization() const;
    void setTextNormalization(bool on);
    // Grammar correction is on but the selected language has none.
    bool showsGrammarHint() const;

    // The user picked a language in the picker.
    Q_INVOKABLE void chooseLanguage(const QString& code);
    Q_INVOKABLE void downloadSheetClosed();

signals:
    void dictationModeChanged();
    void languagesChanged();
    void pickerSelectionChanged();
    void downloadSheetLanguageChanged();
    void grammarChanged();
    void normalizationChanged();

private:
    bool isReady(const QString& code) const;
    void setPickerSelection(const QString& code);

    QPointer<AppState> m_state;
    QString m_pickerSelection;
    QString m_downloadSheetLanguage;
};
