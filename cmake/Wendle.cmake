# Helpers shared by every folder's CMakeLists.txt.

# Test data lives inside the repository, so a clone alone builds and passes.
set(WENDLE_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/tests/data")
set(WENDLE_TEST_SUPPORT_DIR "${CMAKE_SOURCE_DIR}/tests/support")

# wendle_add_library(<name> SOURCES ... [LIBS ...] [QT])
# One static library per src/ folder. Headers are included by path from src/,
# e.g. #include "app/AppState.h".
function(wendle_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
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

# wendle_add_test(<name> SOURCES ... [LIBS ...] [SERVICES dbus keyring pulse x11 wm]
#                 [TIMEOUT seconds])
# A GoogleTest executable registered with CTest case by case. Every case runs
# in its own process with a fresh HOME and XDG folders (see tests/support).
# SERVICES start private instances of real services around each process.
function(wendle_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;SERVICES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE wendle_testsupport ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(services "")
  foreach(s ${ARG_SERVICES})
    list(APPEND services "--${s}")
  endforeach()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${WENDLE_TEST_SUPPORT_DIR}/run-with-services;${services};--")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "WENDLE_TESTDATA_DIR=${WENDLE_TESTDATA_DIR};QT_QPA_PLATFORM=offscreen")
endfunction()

# wendle_add_bench(<name> SOURCES ... [LIBS ...])
# A Google Benchmark (or plain) executable that `make bench` runs.
function(wendle_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE WENDLE_TESTDATA_DIR="${WENDLE_TESTDATA_DIR}")
  set_property(GLOBAL APPEND PROPERTY WENDLE_BENCHES ${name})
endfunction()
