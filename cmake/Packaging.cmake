# `make package`: a Debian package of what `cmake --install` puts in place,
# for /usr. Its version is the project's, like the app's own and the AppStream
# release. Libraries the executable links come from dpkg-shlibdeps; below are
# what it loads or starts at run time, which no linker sees.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wendle)
set(CPACK_PACKAGE_VENDOR Wendle)
set(WENDLE_PACKAGE_MAINTAINER "Wendle developers <packages@wendle.invalid>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${WENDLE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice assistant: dictation, transcription and read-aloud")
# Lines of at most 79 characters: Debian's tools show them as they stand.
set(CPACK_PACKAGE_DESCRIPTION
    "Wendle lives in the system tray and turns speech into text and text into
speech, on the machine itself where it can: dictation into any application
with a global shortcut, on-device and cloud speech recognition, meeting
recording with summaries, file and link transcription, notes, text to speech
and a local speech API.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(wendle_runtime_packages
  # Qt's plugins and QML modules: the X11 and Wayland platforms, the desktop's
  # own file dialogs through the portal theme, the settings store's SQLite
  # driver, SVG pictures, and every module the views import
  qt6-qpa-plugins qt6-wayland qt6-xdgdesktopportal-platformtheme libqt6sql6-sqlite libqt6svg6
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtcore
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel
  qml6-module-qtmultimedia qml6-module-qtwebengine qml6-module-qt5compat-graphicaleffects
  # playback of clips and voices through QMediaPlayer
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-pulseaudio
  # HTTPS (model hub, cloud providers): Qt's TLS backend loads OpenSSL at run
  # time and checks servers against the system's certificate authorities
  libssl3 ca-certificates
  # the system voice's data, the spelling pass's dictionary, media links'
  # post-processing and the unpacking of their helper
  espeak-ng-data hunspell-en-us ffmpeg unzip
  # provider keys live in the desktop's Secret Service
  "gnome-keyring | keepassxc")
list(JOIN wendle_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "pulseaudio | pipewire-pulse, at-spi2-core, fonts-noto-color-emoji, xdg-desktop-portal, xdg-utils")

include(CPack)
