#pragma once

class AppState;
class QQmlContext;

// Makes the speech views' view models known to the main window's QML:
// "TTSDock" (the playback dock), "AudioStudio" (the Audio Studio page) and
// "ReadAloud" (the models of the read-aloud buttons).
void registerSpeechViews(QQmlContext* context, AppState* appState);
