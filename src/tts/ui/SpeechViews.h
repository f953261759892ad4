#pragma once

class AppState;
class QQmlContext;

// Makes the speech views' view models known to the main window's QML:
// "TTSDock" (the playback dock) and "AudioStudio" (the Audio Studio page).
void registerSpeechViews(QQmlContext* context, AppState* appState);
