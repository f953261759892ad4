#pragma once

#include <QUrl>

// Where the mirror reaches Google: the OAuth endpoints and the Drive API and
// upload hosts. Defaults are Google's published hosts; tests point them at
// fakes on the loopback interface.
struct DriveEndpoints {
    QUrl authorization{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl token{QStringLiteral("https://oauth2.googleapis.com/token")};
    QUrl revocation{QStringLiteral("https://oauth2.googleapis.com/revoke")};
    QUrl api{QStringLiteral("https://www.googleapis.com")};
    QUrl upload{QStringLiteral("https://www.googleapis.com")};

    // The defaults, each replaced by its environment variable when set:
    // WENDLE_GOOGLE_OAUTH_AUTH_URL, WENDLE_GOOGLE_OAUTH_TOKEN_URL,
    // WENDLE_GOOGLE_OAUTH_REVOKE_URL, WENDLE_GOOGLE_DRIVE_API_URL and
    // WENDLE_GOOGLE_DRIVE_UPLOAD_URL.
    static DriveEndpoints fromEnvironment();
};

// The scope of files the app creates itself.
inline const QString kDriveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
