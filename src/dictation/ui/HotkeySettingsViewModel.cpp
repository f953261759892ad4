#include "dictation/ui/HotkeySettingsViewModel.h"

#include "app/AppState.h"

namespace {

const char kPlaceholder[] = "Press a shortcut\u2026";

QString handsFreeText(const HotkeyConfig& config)
{
    return config.handsFree ? config.handsFree->symbols() : QStringLiteral("Not set");
}

}  // namespace

HotkeySettingsViewModel::HotkeySettingsViewModel(AppState& state, ChordProbe heldByAnotherApp, QObject* parent)
    : QObject(parent),
      state_(state),
      model_({[this] { return state_.hotkeyConfig(); },
              [this](const HotkeyConfig& config) { state_.setHotkeyConfig(config); },
              [this] { return state_.hasHotkeyChordConflict(); }, std::move(heldByAnotherApp)}),
      pushToTalk_(new HotkeyRecorderViewModel(
          {state.hotkeyConfig().pushToTalk.symbols(), QString::fromUtf8(kPlaceholder),
           [this](const HotkeyBinding& candidate) {
               return model_.validationReason(HotkeyConfig{candidate, std::nullopt});
           },
           [this](const HotkeyBinding& candidate) {
               model_.setPushToTalk(candidate);
               emit advisoriesChanged();
           },
           [this] {
               model_.clearPushToTalk();
               emit advisoriesChanged();
           }},
          this)),
      handsFree_(new HotkeyRecorderViewModel(
          {handsFreeText(state.hotkeyConfig()), QString::fromUtf8(kPlaceholder),
           [this](const HotkeyBinding& candidate) {
               return model_.validationReason(HotkeyConfig{state_.hotkeyConfig().pushToTalk, candidate});
           },
           [this](const HotkeyBinding& candidate) {
               model_.setHandsFree(candidate);
               emit advisoriesChanged();
           },
           [this] {
               model_.setHandsFree(std::nullopt);
               emit advisoriesChanged();
           }},
          this))
{
    connect(&state_, &AppState::hotkeyConfigChanged, this, &HotkeySettingsViewModel::configChanged);
    connect(&state_, &AppState::hasHotkeyChordConflictChanged, this, &HotkeySettingsViewModel::advisoriesChanged);
    for (auto* field : {pushToTalk_, handsFree_})
        connect(field, &HotkeyRecorderViewModel::captureActiveChanged, &state_, &AppState::postHotkeyCaptureActive);
}

QString HotkeySettingsViewModel::explainer() const
{
    return state_.hotkeyConfig().explainer();
}

QStringList HotkeySettingsViewModel::advisories() const
{
    return model_.advisories();
}

void HotkeySettingsViewModel::configChanged()
{
    const HotkeyConfig& config = state_.hotkeyConfig();
    pushToTalk_->setDisplayText(config.pushToTalk.symbols());
    handsFree_->setDisplayText(handsFreeText(config));
    emit explainerChanged();
    emit advisoriesChanged();
}
