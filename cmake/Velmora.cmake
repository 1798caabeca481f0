# Project-wide compiler settings and the helpers every folder uses.

set(VELMORA_TSAN OFF)
if(VELMORA_SANITIZER STREQUAL "thread")
  set(VELMORA_TSAN ON)
endif()

add_compile_options(-g1 -Wall -Wextra -Wno-unused-parameter
                    # Messages and debug information name our own sources
                    # relative to the checkout, so that objects do not depend
                    # on where it lies (and a compiler cache serves every clone).
                    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")
# The compiler cache hands the compiler the paths below the checkout
# relative to the build folder: they are mapped too.
file(RELATIVE_PATH velmora_source_from_build "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
string(REGEX REPLACE "/$" "" velmora_source_from_build "${velmora_source_from_build}")
if(velmora_source_from_build)
  add_compile_options("-ffile-prefix-map=${velmora_source_from_build}/=")
endif()

# A compiler cache, when the machine has one: shared by every clone on the
# machine (its folder lies outside the clone), with paths below the checkout
# hashed relative to it. The cache keys an object by the prefix maps' options
# but not by their values, so __FILE__ would be whatever the first build to
# store it made of it: the map the compiler gets is in the key's namespace.
option(VELMORA_CCACHE "Compile through ccache when it is installed" ON)
find_program(VELMORA_CCACHE_PROGRAM ccache)
if(VELMORA_CCACHE AND VELMORA_CCACHE_PROGRAM)
  set(launcher env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G
      "CCACHE_NAMESPACE=velmora:${velmora_source_from_build}"
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "${VELMORA_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
if(VELMORA_WERROR)
  add_compile_options(-Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The sanitizers make g++'s flow analysis spurious.
    add_compile_options(-Wno-error=maybe-uninitialized)
  endif()
endif()

if(VELMORA_M32)
  # As Windows builds 32-bit float code: SSE2, no x87.
  add_compile_options(-m32 -msse2 -mfpmath=sse)
  add_link_options(-m32)
endif()

if(VELMORA_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELMORA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # ThreadSanitizer does not see fences; the code that pairs one with
    # atomic stamps is checked by its own tests, not by this warning.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()

# A faster linker than the system's, when the machine has one: lld for
# clang, mold for g++.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  get_filename_component(compiler_dir "${CMAKE_CXX_COMPILER}" REALPATH)
  get_filename_component(compiler_dir "${compiler_dir}" DIRECTORY)
  find_program(VELMORA_LLD ld.lld HINTS "${compiler_dir}" NO_DEFAULT_PATH)
  if(VELMORA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(VELMORA_MOLD mold)
  if(VELMORA_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# The fuzz configuration: every object carries libFuzzer's coverage, so that
# the fuzz programs (fuzz/) are guided through the libraries too.
if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VELMORA_SANITIZER STREQUAL "address")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang and VELMORA_SANITIZER=address")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Shared libraries (the platform modules, the drivers) export only what they mark.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# A shared library of ours: hidden visibility, no undefined symbols.
function(velmora_shared_library name)
  add_library(${name} SHARED ${ARGN})
  if(NOT VELMORA_SANITIZER)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# GoogleTest: the Debian package's library for 64-bit builds, built from its
# sources for the 32-bit configuration.
if(VELMORA_M32)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# ctest lists the tests of each test program by running it. A machine that
# cannot run the programs of this configuration (32-bit programs on a kernel
# without 32-bit support) still builds them, unlisted.
option(VELMORA_UNITY_TESTS "Compile the sources of each test program together" ON)
option(VELMORA_LIST_TESTS "List the tests of each test program for ctest" ON)

# velmora_discover_tests(<target> [gtest_discover_tests arguments...])
function(velmora_discover_tests target)
  if(VELMORA_LIST_TESTS)
    # Listed when ctest runs, not at every link: a relinked program is
    # listed once, by the run that needs its tests.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${ARGN})
  endif()
endfunction()

# velmora_add_test(<target> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One executable; every test in it runs in its own process under ctest.
# In the ThreadSanitizer configuration only targets labelled "concurrency" are built.
function(velmora_add_test target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(VELMORA_TSAN AND NOT "concurrency" IN_LIST T_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    # Only a hung test should reach it: on a busy machine a test takes many
    # times its time alone (threads racing on real time, and the sanitizers'
    # bit-exact tables alike).
    set(T_TIMEOUT 300)
  endif()
  add_executable(${target} ${T_SOURCES})
  if(NOT VELMORA_TSAN)
    # Every test is a process of its own: a program at a fixed address
    # starts without relocating its million pointers (vtables, the
    # sanitizer's tables of globals) each time.
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  # The sources of a test program are compiled together, in batches: each
  # instantiates the same test framework and standard templates, which one
  # compile then generates once. So names at file scope differ across a
  # program's sources (shared helpers go into a header). The X tests stay
  # apart (Xlib's macros).
  if(VELMORA_UNITY_TESTS AND NOT "x11" IN_LIST T_LABELS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
  target_link_libraries(${target} PRIVATE velmora_testmain ${T_LIBS} GTest::gtest GTest::gmock)
  target_precompile_headers(${target} REUSE_FROM velmora_testmain)
  # Any test may load a module by its Windows name.
  add_dependencies(${target} velmora_modules)
  velmora_discover_tests(${target}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# velmora_add_test_folder(<prefix> [LIBS ...] [TIMEOUT s])
# Every folder below the current one that holds `*Test.cpp` files becomes one
# test executable, named <prefix>_<folder path>. Files named
# `*ConcurrencyTest.cpp` go into a second executable labelled "concurrency",
# the only tests the ThreadSanitizer configuration runs; files named
# `*X11Test.cpp` into one labelled "x11", tests that need an X display
# (./test.sh runs them under Xvfb). Folders with a CMakeLists.txt of their own
# are left to it.
function(velmora_add_test_folder prefix)
  cmake_parse_arguments(F "" "TIMEOUT" "LIBS" ${ARGN})
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  set(folders)
  foreach(test ${all_tests})
    get_filename_component(folder "${test}" DIRECTORY)
    if(folder STREQUAL "")
      set(folder ".")
    endif()
    # A sub-folder with a CMakeLists.txt of its own builds its tests itself.
    set(owned OFF)
    set(walk "${folder}")
    while(NOT walk STREQUAL "" AND NOT walk STREQUAL ".")
      if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${walk}/CMakeLists.txt")
        set(owned ON)
      endif()
      get_filename_component(walk "${walk}" DIRECTORY)
    endwhile()
    if(NOT owned)
      list(APPEND folders "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    file(GLOB plain CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp")
    file(GLOB concurrent CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*ConcurrencyTest.cpp")
    file(GLOB x11 CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*X11Test.cpp")
    if(concurrent OR x11)
      list(REMOVE_ITEM plain ${concurrent} ${x11})
    endif()
    string(REPLACE "/" "_" suffix "${folder}")
    if(folder STREQUAL ".")
      set(name "${prefix}")
    else()
      set(name "${prefix}_${suffix}")
    endif()
    set(timeout_args)
    if(F_TIMEOUT)
      set(timeout_args TIMEOUT ${F_TIMEOUT})
    endif()
    if(plain)
      velmora_add_test(${name} SOURCES ${plain} LIBS ${F_LIBS} ${timeout_args})
    endif()
    if(concurrent)
      velmora_add_test(${name}_concurrency SOURCES ${concurrent} LIBS ${F_LIBS} LABELS concurrency ${timeout_args})
    endif()
    if(x11)
      velmora_add_test(${name}_x11 SOURCES ${x11} LIBS ${F_LIBS} LABELS x11 ${timeout_args})
    endif()
  endforeach()
endfunction()

# Modules loaded by their Windows names (LoadLibrary("ParamBridge.dll")).
# velmora_register_module(<Windows name> <target>) enters a shared library in
# the module table, which the build writes next to platform_core's library
# (velmora-modules.txt: the name, a tab, the library's path relative to the
# table) and platform_core reads at run time. Every test depends on the
# registered modules.
add_custom_target(velmora_modules)
set_property(GLOBAL PROPERTY VELMORA_MODULES "")

function(velmora_register_module windows_name target)
  set_property(GLOBAL APPEND PROPERTY VELMORA_MODULES "${windows_name}|${target}")
  add_dependencies(velmora_modules ${target})
endfunction()

# velmora_add_resources(<target> <type> <name> <file> [<type> <name> <file>...])
# Builds a resource table into a program or module (once per target):
# FindResourceW(<its module>, name, type) finds each file's bytes, types and
# names compared without regard to letter case. Relative files lie in the
# current source folder. The bytes are assembled into the target as they are
# (.incbin), and a changed file rebuilds the table.
function(velmora_add_resources target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR rest "${count} % 3")
  if(count EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "velmora_add_resources(${target}): give a type, a name and a file for each resource")
  endif()
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(assembly "")
  set(declarations "")
  set(entries "")
  set(files "")
  set(index 0)
  while(args)
    list(POP_FRONT args type name file)
    if("${type}${name}" MATCHES "[\"\\\\]")
      message(FATAL_ERROR "velmora_add_resources(${target}): quotes and backslashes cannot be in \"${type}\" \"${name}\"")
    endif()
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${file}")
    set(symbol "velmora_resource_${id}_${index}")
    string(APPEND assembly
      "    \".globl ${symbol}, ${symbol}_end\\n.hidden ${symbol}, ${symbol}_end\\n.balign 16\\n\"\n"
      "    \"${symbol}:\\n.incbin \\\"${file}\\\"\\n${symbol}_end:\\n\"\n")
    string(APPEND declarations
      "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char ${symbol}[], ${symbol}_end[];\n")
    string(APPEND entries "    {u\"${type}\", u\"${name}\", ${symbol}, ${symbol}_end},\n")
    math(EXPR index "${index} + 1")
  endwhile()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${id}_resources.cpp")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT
"// Generated by velmora_add_resources: the resource table of ${target}.
#include \"ui/Resources.h\"

__asm__(\".pushsection .rodata\\n\"
${assembly}    \".popsection\\n\");

${declarations}
namespace {

const velmora::platform::ResourceEntry entries[] = {
${entries}};

const velmora::platform::ResourceTableRegistration registration(entries, sizeof entries / sizeof entries[0]);

} // namespace
")
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${files}" SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${target} PRIVATE platform_ui)
endfunction()

# velmora_add_program_resources(<target> <description>)
# The resources a Windows program carries (its version block, icon and cursor
# groups), compiled from a resource description by the resource compiler
# (tools/resourcecompiler, which describes the format) into a second resource
# table of the target. Files the description names ("= file app.ico") lie
# beside it.
function(velmora_add_program_resources target description)
  get_filename_component(description "${description}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(folder "${description}" DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${description}")
  file(STRINGS "${description}" named REGEX "=[ \t]*file[ \t]")
  set(depends "${description}")
  foreach(line IN LISTS named)
    string(REGEX REPLACE "^.*=[ \t]*file[ \t]+" "" file "${line}")
    string(STRIP "${file}" file)
    list(APPEND depends "${folder}/${file}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${id}_program_resources")
  add_custom_command(OUTPUT "${out}/table.cpp" "${out}/resources.bin"
    COMMAND velmora_rc "${description}" "${out}" "${out}/table.cpp" "${id}"
    DEPENDS velmora_rc ${depends}
    COMMENT "Compiling the program resources of ${target}")
  target_sources(${target} PRIVATE "${out}/table.cpp")
  set_source_files_properties("${out}/table.cpp" PROPERTIES OBJECT_DEPENDS "${out}/resources.bin"
                              SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${target} PRIVATE platform_ui)
endfunction()

function(_velmora_write_module_table)
  get_property(modules GLOBAL PROPERTY VELMORA_MODULES)
  set(content "")
  foreach(entry IN LISTS modules)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 target)
    string(APPEND content
      "${name}\t$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,$<TARGET_FILE_DIR:platform_core>>\n")
  endforeach()
  file(GENERATE OUTPUT "$<TARGET_FILE_DIR:platform_core>/velmora-modules.txt" CONTENT "${content}")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _velmora_write_module_table)
