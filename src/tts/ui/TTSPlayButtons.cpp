/*
 * Creates a view model for each read-aloud button over the shared controller and binds it to the
 * button through soleModelOfView.
 */
#include "tts/ui/TTSPlayButtons.h"

#include "views/ViewModelOwnership.h"
#include "tts/ui/TTSPlayButtonViewModel.h"

TTSPlayButtons::TTSPlayButtons(TTSPlaybackController& controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
}

QObject* TTSPlayButtons::create(QObject* button)
{
    return soleModelOfView(new TTSPlayButtonViewModel(m_controller), button);
}
