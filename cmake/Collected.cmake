# Builds the one QML module "Wendle" from the views every folder registered.
# The module is a static library with its plugin; the executable and the view
# tests link `wendle_qml` and call Q_IMPORT_QML_PLUGIN(WendlePlugin).
get_property(qml_files GLOBAL PROPERTY WENDLE_QML_FILES)
foreach(f ${qml_files})
  get_filename_component(base ${f} NAME)
  set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${base})
endforeach()

qt_add_library(wendle_qml_module STATIC)
qt_add_qml_module(wendle_qml_module
  URI Wendle
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Wendle
  PLUGIN_TARGET wendle_qml_moduleplugin
  QML_FILES ${qml_files}
)
# The C++ qmlcachegen writes for the views, and the style's, start from the
# QML engine's precompiled headers and is compiled in batches: each file is
# little more than those headers around its view's bytecode.
wendle_use_precompiled_headers(wendle_qml_module qml)
wendle_compile_qml_to_bytecode(wendle_qml_module)
wendle_compile_sources_in_batches(wendle_qml_module)
wendle_use_precompiled_headers(wendle_style_module qml)
wendle_compile_sources_in_batches(wendle_style_module)
add_library(wendle_qml INTERFACE)
# The views are drawn by the app's own controls style (src/ui/style).
target_link_libraries(wendle_qml INTERFACE wendle_qml_module wendle_qml_moduleplugin wendle_ui_style)
# "|" separates the files: a ";" would split the definition into several.
target_compile_definitions(wendle_qml INTERFACE WENDLE_QML_FILES="$<JOIN:${qml_files},|>")

# `make test`: one target that builds every test with the app they drive.
if(GTest_FOUND)
  get_property(test_targets GLOBAL PROPERTY WENDLE_TEST_TARGETS)
  add_custom_target(wendle_tests)
  add_dependencies(wendle_tests wendle)
  foreach(t ${test_targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(wendle_tests ${t})
    endif()
  endforeach()
endif()

# `make bench`: one target that builds every benchmark, and the list it runs.
get_property(benches GLOBAL PROPERTY WENDLE_BENCHES)
add_custom_target(wendle_benches)
set(bench_paths "")
foreach(b ${benches})
  add_dependencies(wendle_benches ${b})
  string(APPEND bench_paths "$<TARGET_FILE:${b}>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/benches.txt CONTENT "${bench_paths}")
