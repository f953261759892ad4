#pragma once

#include "models/ModelManaging.h"

#include <QTimer>

#include <memory>

class CancellationToken;

// A cancellation token, on the calling thread, that follows a flag raised
// from any thread. The flag cannot signal, so it is looked at a few times a
// second while the watch lives; a flag already raised raises the token at once.
class CancelFlagWatch {
public:
    // An empty flag gives no token: the work is never stopped.
    explicit CancelFlagWatch(RecognitionCancel flag);
    ~CancelFlagWatch();
    CancelFlagWatch(const CancelFlagWatch&) = delete;
    CancelFlagWatch& operator=(const CancelFlagWatch&) = delete;

    std::shared_ptr<CancellationToken> token() const { return m_token; }

private:
    RecognitionCancel m_flag;
    std::shared_ptr<CancellationToken> m_token;
    QTimer m_timer;
};
