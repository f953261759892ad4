// Records a meeting until it is killed, printing the samples in the file
// after every flush: "flushed <samples>".

#include "meetings/recording/MeetingRecorder.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    MeetingRecorder recorder;
    MeetingRecorder::Callbacks callbacks;
    callbacks.onFlushed = [](std::int64_t samples) {
        std::printf("flushed %lld\n", static_cast<long long>(samples));
        std::fflush(stdout);
    };
    recorder.setCallbacks(callbacks);
    try {
        recorder.startRecording(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "start failed: %s\n", error.what());
        return 1;
    }
    std::printf("recording\n");
    std::fflush(stdout);
    return app.exec();
}
