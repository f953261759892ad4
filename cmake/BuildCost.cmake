# What keeps a clean build affordable on a laptop: the linker, tests compiled
# one file each and libraries a few files at a time, views compiled to
# bytecode, and (optional) precompiled headers. scripts/build-cost sums a
# build's step times from build/.ninja_log to weigh a change here.

# lld links the test executables several times faster than the default BFD
# linker; gold sits between them. WENDLE_LINKER=default leaves the choice to
# the compiler.
find_program(WENDLE_LLD ld.lld)
if(WENDLE_LLD)
  set(linker_default lld)
else()
  set(linker_default default)
endif()
set(WENDLE_LINKER ${linker_default} CACHE STRING "The linker the compiler runs: lld, gold, bfd or default")
set_property(CACHE WENDLE_LINKER PROPERTY STRINGS lld gold bfd default)
if(NOT WENDLE_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${WENDLE_LINKER})
endif()

# Every source of a library or test starts with the same few hundred thousand
# lines of Qt, standard library and GoogleTest headers. They are compiled once
# into a precompiled header per kind (cmake/precompiled/) that every target of
# that kind reuses. Off, each source parses them itself, as it includes them.
# Off by default: on cold builds weighed with scripts/build-cost, loading the
# large shared header into every small source cost more step time than parsing
# what each source includes.
option(WENDLE_PRECOMPILED_HEADERS "Compile the shared Qt, standard and test headers once" OFF)

if(WENDLE_PRECOMPILED_HEADERS)
  set(precompiled ${CMAKE_CURRENT_LIST_DIR}/precompiled)
  # A precompiled header serves only sources compiled with the same macros.
  # Libraries found through pkg-config (PulseAudio, GLib, AT-SPI) add
  # -D_REENTRANT, a no-op for glibc; defining it everywhere keeps their users
  # on the shared headers instead of each parsing them again.
  add_compile_definitions(_REENTRANT)

  add_library(wendle_precompiled_library OBJECT ${precompiled}/Anchor.cpp)
  target_link_libraries(wendle_precompiled_library PRIVATE Qt6::Core)
  target_precompile_headers(wendle_precompiled_library PRIVATE ${precompiled}/Library.h)

  add_library(wendle_precompiled_qml OBJECT ${precompiled}/Anchor.cpp)
  target_link_libraries(wendle_precompiled_qml PRIVATE Qt6::Core Qt6::Qml)
  target_precompile_headers(wendle_precompiled_qml PRIVATE ${precompiled}/Qml.h)

  set_target_properties(wendle_precompiled_library wendle_precompiled_qml PROPERTIES AUTOMOC OFF)

  if(GTest_FOUND)
    add_library(wendle_precompiled_test OBJECT EXCLUDE_FROM_ALL ${precompiled}/Anchor.cpp)
    target_link_libraries(wendle_precompiled_test PRIVATE Qt6::Core QCoro6::Core GTest::gtest GTest::gmock)
    target_precompile_headers(wendle_precompiled_test PRIVATE ${precompiled}/Test.h)
    set_target_properties(wendle_precompiled_test PROPERTIES AUTOMOC OFF)
  endif()
endif()

# wendle_use_precompiled_headers(<target> library|qml|test)
# The target's sources start from the precompiled headers of that kind. The
# target must link what those headers come from (QtCore; QtQml for qml; QCoro
# and GoogleTest for tests) and be compiled with the same options.
function(wendle_use_precompiled_headers target kind)
  if(WENDLE_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM wendle_precompiled_${kind})
    # The headers are C++: C sources (generated protocol code) go without.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(sources)
      set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# wendle_compile_qml_to_bytecode(<qml module target>)
# The module's views are compiled ahead of time to bytecode only. The C++
# qmlcachegen otherwise writes for every binding and function cost more
# compile time than any other kind of source in the build, for bindings that
# run a few times per frame at most.
function(wendle_compile_qml_to_bytecode target)
  set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
endfunction()

# wendle_compile_sources_together(<target>)
# The target's sources are compiled as one: the compiler includes them all in
# one file and parses the Qt, standard and GoogleTest headers, which take
# most of a source's compile time, once. For tests, whose sources change
# together and are rebuilt together anyway.
#
# GCC's -Wsubobject-linkage judges a type from an anonymous namespace that
# another type with linkage uses as a fault of a header; in the combined file
# every source counts as a header, so the warning would fire on each test
# fixture in an anonymous namespace.
option(WENDLE_UNITY_BUILD "Compile each test's sources as one, and a library's a few at a time" ON)
function(wendle_compile_sources_together target)
  if(WENDLE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# wendle_compile_sources_in_batches(<target>)
# A library's sources are compiled eight at a time, each batch as one file:
# the Qt headers they share are parsed once per batch rather than once per
# source, which halves the libraries' compile time, and a change to one
# source recompiles its batch only. Sources of one library share one
# anonymous namespace within a batch, so file-local names must not repeat
# across a library's sources; a constant several of them use lives once in
# a header they share.
set(WENDLE_LIBRARY_BATCH_SIZE 8 CACHE STRING "How many of a library's sources are compiled as one (1: each alone)")
function(wendle_compile_sources_in_batches target)
  if(WENDLE_UNITY_BUILD AND WENDLE_LIBRARY_BATCH_SIZE GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WENDLE_LIBRARY_BATCH_SIZE})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
