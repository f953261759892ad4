# Helpers shared by every folder's CMakeLists.txt.

# Test data lives inside the repository, so a clone alone builds and passes.
set(WENDLE_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/tests/data")
set(WENDLE_TEST_SUPPORT_DIR "${CMAKE_SOURCE_DIR}/tests/support")

# The names an installed Wendle goes by: its desktop-file id (the icon's theme
# name too, and the name notifications and the launcher badge give), its
# AppStream id, and the class part of its windows' WM_CLASS, which Qt takes
# from the application name main.cpp sets.
set(WENDLE_DESKTOP_ID wendle.desktop)
set(WENDLE_ICON_NAME wendle)
set(WENDLE_APPSTREAM_ID app.wendle.Wendle)
set(WENDLE_WM_CLASS Wendle)

# wendle_add_library(<name> SOURCES ... [LIBS ...] [QT])
# One static library per src/ folder. Headers are included by path from src/,
# e.g. #include "app/AppState.h".
function(wendle_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  # Libraries on Qt start from the shared headers (with the QML engine's
  # where they have it) and compile their sources in batches; the engines,
  # which know nothing of Qt and build with their own optimisation, compile
  # each source alone.
  if(ARG_LIBS MATCHES "(^|;)Qt6::(Qml|Quick)(;|$)")
    wendle_use_precompiled_headers(${name} qml)
    wendle_compile_sources_in_batches(${name})
  elseif(ARG_LIBS MATCHES "(^|;)Qt6::")
    wendle_use_precompiled_headers(${name} library)
    wendle_compile_sources_in_batches(${name})
  endif()
endfunction()

# wendle_add_qml(<file.qml> ...)
# Adds views to the one QML module "Wendle". Files keep their folder beside
# their C++ but are flat inside the module (qrc:/qt/qml/Wendle/<File>.qml).
function(wendle_add_qml)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY WENDLE_QML_FILES ${abs})
  endforeach()
endfunction()

# wendle_add_test(<name> [LONG] SOURCES ... [LIBS ...] [SERVICES dbus keyring keyring-without-login keyring-prompting keyring-locking
#                 pulse x11 wm]
#                 [TIMEOUT seconds] [FIXTURES_REQUIRED fixture])
# A GoogleTest executable registered with CTest case by case. Every case runs
# in its own process with a fresh HOME and XDG folders (see tests/support).
# SERVICES start private instances of real services around each process.
# LONG marks cases that take tens of seconds (the real app driven on a
# desktop, an hour of audio): ctest starts them before the short ones, so a
# parallel run does not end with one of them running alone.
function(wendle_add_test name)
  cmake_parse_arguments(ARG "LONG" "TIMEOUT;FIXTURES_REQUIRED" "SOURCES;LIBS;SERVICES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE wendle_testsupport ${ARG_LIBS})
  wendle_use_precompiled_headers(${name} test)
  wendle_compile_sources_together(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(services "")
  foreach(s ${ARG_SERVICES})
    list(APPEND services "--${s}")
  endforeach()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${WENDLE_TEST_SUPPORT_DIR}/run-with-services;${services};--")
  set(cost 0)
  if(ARG_LONG)
    set(cost 100)
  endif()
  set(fixtures "")
  if(ARG_FIXTURES_REQUIRED)
    set(fixtures FIXTURES_REQUIRED ${ARG_FIXTURES_REQUIRED})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    # The discovered tests' properties come out as a flat list of name/value
    # pairs, so ENVIRONMENT holds one value; the test main picks the offscreen
    # platform itself when no display is given.
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               COST ${cost}
               ${fixtures}
               ENVIRONMENT "WENDLE_TESTDATA_DIR=${WENDLE_TESTDATA_DIR}")
endfunction()

# wendle_add_sanitized_test(<name> SOURCES ... [TIMEOUT seconds])
# A GoogleTest executable built from its sources alone (the test and the code
# under test, from src/) under AddressSanitizer and UBSan, over QtCore and
# FFmpeg as installed, run as one CTest test that fails on the first fault.
function(wendle_add_sanitized_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES" ${ARGN})
  pkg_check_modules(SANITIZED_AUDIODEPS REQUIRED IMPORTED_TARGET libswresample libavutil libavformat libavcodec)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                         -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${name} PRIVATE Qt6::Core PkgConfig::SANITIZED_AUDIODEPS GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# wendle_add_bench(<name> SOURCES ... [LIBS ...])
# A Google Benchmark (or plain) executable that `make bench` runs.
function(wendle_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE WENDLE_TESTDATA_DIR="${WENDLE_TESTDATA_DIR}"
    WENDLE_RUN_WITH_SERVICES="${CMAKE_SOURCE_DIR}/tests/support/run-with-services")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY WENDLE_BENCHES ${name})
endfunction()
